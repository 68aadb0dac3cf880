# The tensor library's load held inside the system's loader while the window
# paints: a process of its own, whose loader nothing else holds.
tarnel_test(test_frames_during_load OWN_PROCESS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_frames_during_load.cpp
  LINKS tarnel_shell held_load Qt6::Widgets Qt6::Test)
