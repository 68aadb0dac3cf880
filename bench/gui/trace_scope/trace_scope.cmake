tarnel_benchmark(bench_trace_scope
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_trace_scope.cpp
  LINKS trace_scope trace_records Qt6::Widgets)
