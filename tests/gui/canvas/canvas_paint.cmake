tarnel_test(test_canvas_paint
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/canvas_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/paint_recorder.h
    ${CMAKE_CURRENT_LIST_DIR}/paint_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_paint_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_paint_cells.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_paint_annotations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_paint_live.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_paint_same_pixels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_canvas_layers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_layer_bands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cell_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_kept_labels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_label_advances.cpp
  LINKS canvas piece cochlea cell synapse Qt6::Widgets)
# The same pixel tests with the canvas's own drawing paths left to the
# engine, so that what the engine draws in their place stays tested.
tarnel_test_again(test_canvas_paint_engine_only OF test_canvas_paint ENVIRONMENT TARNEL_ENGINE_ONLY=1)
