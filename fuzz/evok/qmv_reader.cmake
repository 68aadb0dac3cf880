tarnel_fuzzer(fuzz_qmv_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_qmv_reader.cpp
  LINKS trace_reader trace_records corlev_cutoff)
