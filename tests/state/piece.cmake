tarnel_test(test_piece
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/piece_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_piece_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_piece_children.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_piece_display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_piece_live.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_piece_region.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_piece_order.cpp
  LINKS piece cochlea save load imaging frequency_path box_suppression Qt6::Widgets)
