# The render style panel, the rules of both render panels (the style record, the
# hint state) and the warning and error marks both render panels paint.
tarnel_library(palette_panel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../palette_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/palette_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/palette_panel_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../render_panel_rules.h
    ${CMAKE_CURRENT_LIST_DIR}/render_panel_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../alpha_percent.h
    ${CMAKE_CURRENT_LIST_DIR}/../record_values.h
    ${CMAKE_CURRENT_LIST_DIR}/../render_mark.h
    ${CMAKE_CURRENT_LIST_DIR}/render_mark.cpp
  LINKS tapper colors Qt6::Widgets)
add_executable(palette_panel_alone ${CMAKE_CURRENT_LIST_DIR}/palette_panel_alone.cpp)
target_link_libraries(palette_panel_alone PRIVATE palette_panel)
