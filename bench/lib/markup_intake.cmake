tarnel_benchmark(bench_markup_intake
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_markup_intake.cpp
  LINKS markup_intake Qt6::Core)
