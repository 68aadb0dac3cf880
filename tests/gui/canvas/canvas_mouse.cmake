tarnel_test(test_canvas_mouse
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/mouse_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_mouse_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_mouse_cells.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_mouse_select_synapse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_mouse_region_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_mouse_live.cpp
  LINKS canvas piece cochlea cell synapse roi save load Qt6::Widgets)
