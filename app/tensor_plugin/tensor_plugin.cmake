# The shell's entry points that need the tensor library, in a plugin the
# shell opens when one is first used (app/tensor_entry.h), so the program
# starts without loading it. Built beside the program's libraries, with the
# record of its size and checksum that the shell checks before it opens it.
add_library(tarnel_tensors MODULE
  ${CMAKE_CURRENT_LIST_DIR}/tensor_plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/experiment_store.h
  ${CMAKE_CURRENT_LIST_DIR}/experiment_store.cpp)
target_include_directories(tarnel_tensors PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel_tensors PRIVATE conventions detector trace_bank init_model)
add_custom_command(TARGET tarnel_tensors POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DPLUGIN=$<TARGET_FILE:tarnel_tensors> -P ${PROJECT_SOURCE_DIR}/cmake/RecordPlugin.cmake
  VERBATIM)
# Whatever runs the shell needs it built.
add_dependencies(tarnel_shell tarnel_tensors)
