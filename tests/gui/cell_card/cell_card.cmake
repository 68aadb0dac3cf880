tarnel_test(test_cell_card
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cell_card.cpp
  LINKS cell_card piece cochlea cell synapse tapper colors Qt6::Widgets Qt6::Test)
