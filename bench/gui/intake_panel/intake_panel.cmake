tarnel_benchmark(bench_intake_panel
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bench_intake_panel.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS intake_panel cochlea piece image_reader PkgConfig::TIFF Qt6::Widgets)
