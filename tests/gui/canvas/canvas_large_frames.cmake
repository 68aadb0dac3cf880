# The frame sequences at microscopy scale, a shorter soak, at ratio 1 and
# again on screens of a fractional ratio and of ratio 2.
tarnel_test(test_canvas_large_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_steps.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_large_frames.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
foreach(ratio 1.5 2)
  tarnel_test_again(test_canvas_large_frames_ratio${ratio} OF test_canvas_large_frames
    ENVIRONMENT QT_SCALE_FACTOR=${ratio} QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough)
endforeach()
