tarnel_library(outline_entry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../row_owner.h ${CMAKE_CURRENT_LIST_DIR}/../outline_entry.h ${CMAKE_CURRENT_LIST_DIR}/outline_entry.cpp
  LINKS Qt6::Widgets)
