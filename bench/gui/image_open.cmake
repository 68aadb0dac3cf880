tarnel_benchmark(bench_image_open
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bench_image_open.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS canvas piece cochlea cell save load image_reader PkgConfig::TIFF Qt6::Widgets)
