# The window's size through a large image zoomed in, the workbenches and a
# document opened; again on a screen of device pixel ratio 1.5.
tarnel_test(test_shell_window_size
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shell_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_window_size.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS tarnel_shell PkgConfig::TIFF Qt6::Widgets)
tarnel_test_again(test_shell_window_size_ratio1.5 OF test_shell_window_size
  ENVIRONMENT QT_SCALE_FACTOR=1.5 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
# And at ratio 2 on a screen of 1600 × 1000 device pixels, 800 × 500 of room
# (the platform's own screen would leave less than the window needs).
tarnel_test_again(test_shell_window_size_ratio2 OF test_shell_window_size
  ENVIRONMENT QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/data/screens/1600x1000.json
              QT_SCALE_FACTOR=2 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
# A window manager's frame (modelled) around the first window at ratios 1.5
# and 1.75 on that screen too.
tarnel_test_again(test_shell_window_size_1600x1000_ratio1.5 OF test_shell_window_size
  ENVIRONMENT QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/data/screens/1600x1000.json
              QT_SCALE_FACTOR=1.5 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
tarnel_test_again(test_shell_window_size_1600x1000_ratio1.75 OF test_shell_window_size
  ENVIRONMENT QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/data/screens/1600x1000.json
              QT_SCALE_FACTOR=1.75 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
