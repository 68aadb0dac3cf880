tarnel_test(test_canvas_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_steps.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_frames.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
# Again on screens of other device pixel ratios (fixed when the application
# starts), each run with seeds of its own.
foreach(ratio 1.25 1.5 1.75 2 2.5 3)
  tarnel_test_again(test_canvas_frames_ratio${ratio} OF test_canvas_frames
    ENVIRONMENT QT_SCALE_FACTOR=${ratio} QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
endforeach()
tarnel_test(test_canvas_user_drag
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_user_drag.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
