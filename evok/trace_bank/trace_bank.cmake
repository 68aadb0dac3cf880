# The store of analysed ABR experiments, written with the tensor library's
# generic-value archive.
tarnel_library(trace_bank
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../trace_bank.h
    ${CMAKE_CURRENT_LIST_DIR}/trace_bank.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_file.h
    ${CMAKE_CURRENT_LIST_DIR}/store_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_lock.h
    ${CMAKE_CURRENT_LIST_DIR}/store_lock.cpp
  LINKS trace_bank_reader regular_file trace_records torch_tensor Qt6::Core)
