tarnel_test(test_launch_banner
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_launch_banner.cpp
  LINKS launch_banner Qt6::Widgets)
