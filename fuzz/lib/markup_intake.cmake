tarnel_fuzzer(fuzz_markup_intake SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_markup_intake.cpp LINKS markup_intake Qt6::Core)
