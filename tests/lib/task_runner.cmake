tarnel_test(test_task_runner
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_task_runner.cpp
  LINKS task_runner Qt6::Core Qt6::Test)
