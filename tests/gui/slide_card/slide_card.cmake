tarnel_test(test_slide_card
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_slide_card.cpp
  LINKS slide_card cochlea piece cell synapse tapper Qt6::Widgets Qt6::Test)
