tarnel_test(test_intake_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_intake_rules.cpp
  LINKS intake_panel Qt6::Widgets)
tarnel_test(test_intake_panel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/intake_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_intake_panel_frame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_intake_panel_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_intake_panel_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_intake_panel_removal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_intake_panel_import.cpp
  LINKS intake_panel canvas cochlea piece save Qt6::Widgets Qt6::Test)
