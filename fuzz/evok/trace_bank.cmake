tarnel_fuzzer(fuzz_trace_bank SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_trace_bank.cpp LINKS trace_bank_reader)
