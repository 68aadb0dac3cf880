# The piece card: the selected piece summed up, with its tonotopy legend.
tarnel_library(slide_card
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../slide_card.h
    ${CMAKE_CURRENT_LIST_DIR}/slide_card.cpp
    ${CMAKE_CURRENT_LIST_DIR}/slide_card_texts.h
    ${CMAKE_CURRENT_LIST_DIR}/slide_card_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../child_counts.h
    ${CMAKE_CURRENT_LIST_DIR}/../small_labels.h
  LINKS cochlea piece synapse tapper plain_text cell Qt6::Widgets)
