tarnel_test(test_corlev_cutoff
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_corlev_cutoff.cpp ${CMAKE_CURRENT_LIST_DIR}/abr_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/corr_level_definition.h
  LINKS corlev_cutoff trace_records)
