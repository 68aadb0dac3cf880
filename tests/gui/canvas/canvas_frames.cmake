tarnel_test(test_canvas_frames
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_frames.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets
  ALSO_AT_RATIO 1.5)
tarnel_test(test_canvas_user_drag
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_user_drag.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
