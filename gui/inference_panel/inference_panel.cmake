# The evaluation panel: model choice, detection thresholds, analysed channels
# and the analysis requests.
tarnel_library(inference_panel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../inference_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/inference_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inference_slider.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inference_chooser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/inference_panel.cpp
  LINKS tapper colors config_defaults Qt6::Widgets)
add_executable(inference_panel_alone ${CMAKE_CURRENT_LIST_DIR}/inference_panel_alone.cpp)
target_link_libraries(inference_panel_alone PRIVATE inference_panel)
