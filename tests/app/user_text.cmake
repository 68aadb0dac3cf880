# What the shell says: failures as sentences, outside names as they stand.
tarnel_test(test_user_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_user_text.cpp
  LINKS tarnel_shell Qt6::Widgets)
