tarnel_test(test_state_tree
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_state_tree.cpp
  LINKS item synapse cochlea cell desk_memo outline_entry Qt6::Widgets)
