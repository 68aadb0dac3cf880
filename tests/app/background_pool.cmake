tarnel_test(test_background_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_background_pool.cpp
  LINKS tarnel_shell Qt6::Widgets)
