# Set-up of training processes that work as one group (loopback only), and the
# two-process self-test program.
tarnel_library(distributed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/distributed.h ${CMAKE_CURRENT_LIST_DIR}/distributed.cpp
  LINKS torch_tensor)
target_compile_definitions(distributed PRIVATE USE_C10D_GLOO)
add_executable(distributed_selftest ${CMAKE_CURRENT_LIST_DIR}/distributed_selftest.cpp)
target_link_libraries(distributed_selftest PRIVATE distributed)
if(TARNEL_TESTS)
  add_test(NAME distributed_selftest COMMAND distributed_selftest)
  set_tests_properties(distributed_selftest PROPERTIES TIMEOUT 120)
endif()
