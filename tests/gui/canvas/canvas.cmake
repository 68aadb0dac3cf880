tarnel_test(test_canvas
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_modes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_edits.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
tarnel_test(test_canvas_threads
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/frame_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_threads.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
