# The real program launched from outside until its window first paints,
# and the canvas's probes of its drawing paths.
tarnel_benchmark(bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp LINKS canvas Qt6::Gui)
if(TARGET bench_startup)
  target_compile_definitions(bench_startup PRIVATE TARNEL_PROGRAM="$<TARGET_FILE:tarnel>")
  add_dependencies(bench_startup tarnel)
endif()
