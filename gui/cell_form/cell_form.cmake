# The cell editor: a dialog that shows a cell's id and box and picks its type.
tarnel_library(cell_form
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../cell_form.h
    ${CMAKE_CURRENT_LIST_DIR}/cell_form.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cell_form_text.h
    ${CMAKE_CURRENT_LIST_DIR}/cell_form_text.cpp
  LINKS cell Qt6::Widgets)
