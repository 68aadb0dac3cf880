# The cell card: the selected cell of the active piece and its type.
tarnel_library(cell_card
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../cell_card.h
    ${CMAKE_CURRENT_LIST_DIR}/cell_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cell_card_texts.h
    ${CMAKE_CURRENT_LIST_DIR}/cell_card_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../small_labels.h
  LINKS piece tapper cell synapse colors Qt6::Widgets)
