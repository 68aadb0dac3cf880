tarnel_fuzzer(fuzz_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_load.cpp LINKS load cochlea piece Qt6::Widgets)
