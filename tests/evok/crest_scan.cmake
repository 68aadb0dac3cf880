tarnel_test(test_crest_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_crest_scan.cpp ${CMAKE_CURRENT_LIST_DIR}/abr_fixture.h
  LINKS crest_scan trace_records)
