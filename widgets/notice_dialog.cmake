# A minimal modal message window and the routine that puts one on screen.
tarnel_library(notice_dialog
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/notice_dialog.h
    ${CMAKE_CURRENT_LIST_DIR}/notice_dialog.cpp
  LINKS Qt6::Widgets)
