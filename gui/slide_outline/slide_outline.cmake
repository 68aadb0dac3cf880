# The outline of the cochlea: pieces, cells and synapses as a tree, picked rows
# reported as id paths, and the cell editor opened from it.
tarnel_library(slide_outline
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../slide_outline.h
    ${CMAKE_CURRENT_LIST_DIR}/slide_outline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../outline_order.h
    ${CMAKE_CURRENT_LIST_DIR}/outline_order.cpp
  LINKS item cochlea piece outline_entry cell_form tapper cell synapse Qt6::Widgets)
