# The shell's entry points that need the tensor library, in a plugin the
# shell opens when one is first used (app/tensor_entry.h), so the program
# starts without loading it. Built beside the program's libraries.
add_library(tarnel_tensors MODULE
  ${CMAKE_CURRENT_LIST_DIR}/tensor_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/experiment_store.h
  ${CMAKE_CURRENT_LIST_DIR}/experiment_store.cpp)
target_include_directories(tarnel_tensors PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel_tensors PRIVATE conventions detector trace_bank init_model)
# Whatever runs the shell needs it built.
add_dependencies(tarnel_shell tarnel_tensors)
