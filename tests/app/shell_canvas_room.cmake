# The canvas's share of the first window: on the platform's own screen, and
# on a laptop's screen of 1920 × 1080 device pixels at ratios 1, 1.5 and 2
# (at 2 a room of 960 × 540), and on one of 1600 × 1000 at 2 (800 × 500).
tarnel_test(test_shell_canvas_room
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shell_canvas_room.cpp
  LINKS tarnel_shell Qt6::Widgets)
foreach(ratio 1 1.5 2)
  tarnel_test_again(test_shell_canvas_room_1920x1080_ratio${ratio} OF test_shell_canvas_room
    ENVIRONMENT QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/data/screens/1920x1080.json
                QT_SCALE_FACTOR=${ratio} QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
endforeach()
tarnel_test_again(test_shell_canvas_room_1600x1000_ratio2 OF test_shell_canvas_room
  ENVIRONMENT QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/data/screens/1600x1000.json
              QT_SCALE_FACTOR=2 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
