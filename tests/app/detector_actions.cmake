# The shell's detector runs, built from the shell's own source.
tarnel_test(test_detector_actions
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_detector_actions.cpp
    ${PROJECT_SOURCE_DIR}/app/detector_actions.h
    ${PROJECT_SOURCE_DIR}/app/detector_actions.cpp
  LINKS detector task_runner analyze roi cochlea piece cell Qt6::Widgets Qt6::Test)
