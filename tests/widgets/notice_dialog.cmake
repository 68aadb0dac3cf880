tarnel_test(test_notice_dialog
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_notice_dialog.cpp
  LINKS notice_dialog Qt6::Widgets Qt6::Test)
# Its own process: it starts with no application object at all.
tarnel_test(test_notice_dialog_no_app OWN_PROCESS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_notice_dialog_no_app.cpp
  LINKS notice_dialog Qt6::Widgets)
