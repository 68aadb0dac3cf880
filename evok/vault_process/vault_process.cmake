# HDF5 recordings read in a process of the program's own: the reader program
# (beside the others in bin/) and the library that starts it and talks to it.
# The reader links libhdf5 and no more, so it starts quickly.
add_executable(tarnel_vault_reader
  ${CMAKE_CURRENT_LIST_DIR}/vault_reader_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vault_wire.h
  ${CMAKE_CURRENT_LIST_DIR}/vault_wire.cpp)
target_include_directories(tarnel_vault_reader PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tarnel_vault_reader PRIVATE conventions vault_file)

tarnel_library(vault_process
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../vault_process.h
    ${CMAKE_CURRENT_LIST_DIR}/vault_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_wire.h
    ${CMAKE_CURRENT_LIST_DIR}/vault_wire.cpp
  LINKS vault_trials trace_records regular_file)
# Whatever starts the reader needs it built.
add_dependencies(vault_process tarnel_vault_reader)
