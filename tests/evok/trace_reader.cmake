tarnel_test(test_trace_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trace_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/qmv_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_fixture.h ${CMAKE_CURRENT_LIST_DIR}/corr_level_definition.h
  LINKS trace_reader corlev_cutoff trace_records Qt6::Gui)
