tarnel_benchmark(bench_trace_bank
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_trace_bank.cpp
  LINKS trace_bank trace_records torch_tensor Qt6::Core)
