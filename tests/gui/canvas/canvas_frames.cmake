tarnel_test(test_canvas_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_frames.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
# Again on a screen of device pixel ratio 1.5 (fixed when the application starts).
tarnel_test_again(test_canvas_frames_ratio1.5 OF test_canvas_frames
  ENVIRONMENT QT_SCALE_FACTOR=1.5 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
tarnel_test(test_canvas_user_drag
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_user_drag.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
