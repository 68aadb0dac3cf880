# The real program launched from outside until its window first paints, the
# canvas's probes of its drawing paths, and a canvas's frames while the
# tensor library loads in the process.
tarnel_benchmark(bench_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp
  LINKS canvas piece cochlea cell tarnel_shell Qt6::Widgets)
if(TARGET bench_startup)
  target_compile_definitions(bench_startup PRIVATE TARNEL_PROGRAM="$<TARGET_FILE:tarnel>")
  add_dependencies(bench_startup tarnel)
endif()
