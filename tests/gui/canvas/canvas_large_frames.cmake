# The frame sequences at microscopy scale, a shorter soak, at ratio 1 and
# again on a screen of a fractional ratio.
tarnel_test(test_canvas_large_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_steps.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_large_frames.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
tarnel_test_again(test_canvas_large_frames_ratio1.5 OF test_canvas_large_frames
  ENVIRONMENT QT_SCALE_FACTOR=1.5 QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
