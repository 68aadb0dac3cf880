tarnel_fuzzer(fuzz_vault_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vault_reader.cpp
  LINKS vault_reader trace_records)
