tarnel_fuzzer(fuzz_load
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_load.cpp
  LINKS load cochlea piece Qt6::Widgets
  SEEDS ${PROJECT_SOURCE_DIR}/tests/data/files/golden_document.tarnel)
