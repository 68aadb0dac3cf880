# The render hint panel: which annotation layers the canvas draws.
tarnel_library(overlay_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../overlay_panel.h ${CMAKE_CURRENT_LIST_DIR}/overlay_panel.cpp
  LINKS palette_panel tapper Qt6::Widgets)
add_executable(overlay_panel_alone ${CMAKE_CURRENT_LIST_DIR}/overlay_panel_alone.cpp)
target_link_libraries(overlay_panel_alone PRIVATE overlay_panel)
