find_package(OpenSSL REQUIRED COMPONENTS Crypto)
tarnel_library(piece
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/piece.h
    ${CMAKE_CURRENT_LIST_DIR}/piece_candidates.h
    ${CMAKE_CURRENT_LIST_DIR}/child_kind.h
    ${CMAKE_CURRENT_LIST_DIR}/channel_histogram.h
    ${CMAKE_CURRENT_LIST_DIR}/piece.cpp
    ${CMAKE_CURRENT_LIST_DIR}/piece_children.cpp
    ${CMAKE_CURRENT_LIST_DIR}/piece_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/display_completion.h
    ${CMAKE_CURRENT_LIST_DIR}/display_completion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/piece_live.cpp
    ${CMAKE_CURRENT_LIST_DIR}/piece_region.cpp
    ${CMAKE_CURRENT_LIST_DIR}/piece_order.h
    ${CMAKE_CURRENT_LIST_DIR}/piece_order.cpp
  LINKS item synapse outline_entry roi cell image_array imaging frequency_path box_suppression Qt6::Gui OpenSSL::Crypto)
