# The canvas: the central image view with its modes, view geometry, edits of
# the active piece and painting.
tarnel_library(canvas
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../canvas.h
    ${CMAKE_CURRENT_LIST_DIR}/../canvas_painter.h
    ${CMAKE_CURRENT_LIST_DIR}/../render_records.h
    ${CMAKE_CURRENT_LIST_DIR}/render_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rgb32_image.h
    ${CMAKE_CURRENT_LIST_DIR}/lagging_tiles.h
    ${CMAKE_CURRENT_LIST_DIR}/rgb32_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse_support.h
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse_cell_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse_selection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse_synapse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse_region.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_mouse_live.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_modes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_edits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_reproduced.h
    ${CMAKE_CURRENT_LIST_DIR}/engine_reproduced.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_probes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_support.h
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/outline_runs.h
    ${CMAKE_CURRENT_LIST_DIR}/outline_runs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_runs.h
    ${CMAKE_CURRENT_LIST_DIR}/line_runs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_label_cache.h
    ${CMAKE_CURRENT_LIST_DIR}/canvas_label_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/label_glyphs.h
    ${CMAKE_CURRENT_LIST_DIR}/label_glyphs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/label_advances.h
    ${CMAKE_CURRENT_LIST_DIR}/label_advances.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_blit.h
    ${CMAKE_CURRENT_LIST_DIR}/image_blit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_layers.h
    ${CMAKE_CURRENT_LIST_DIR}/canvas_layers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/layer_bands.h
    ${CMAKE_CURRENT_LIST_DIR}/layer_bands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cell_index.h
    ${CMAKE_CURRENT_LIST_DIR}/cell_index.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_inputs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_step.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_pan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tile_marks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_aids.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_cells.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_synapses.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_freq.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_regions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_live.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas_paint_overlays.cpp
  LINKS item piece synapse roi cell cochlea analyze colors imaging Qt6::Widgets)
# A line's runs are a pixel or two wide: loops vectorised for them cost more
# in setting up than they save.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/line_runs.cpp PROPERTIES COMPILE_OPTIONS -fno-tree-vectorize)
