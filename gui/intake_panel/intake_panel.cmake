# The image import panel: candidates with their metadata form, ordering from
# base to apex, and the making and updating of pieces.
tarnel_library(intake_panel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../intake_panel.h
    ${CMAKE_CURRENT_LIST_DIR}/../intake_panel_rules.h
    ${CMAKE_CURRENT_LIST_DIR}/intake_panel_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intake_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intake_panel_widgets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intake_panel_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intake_panel_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intake_panel_removal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intake_panel_import.cpp
  LINKS cochlea piece tapper plain_text image_reader Qt6::Widgets)
