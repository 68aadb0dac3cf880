tarnel_test(test_raster_bands SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_raster_bands.cpp LINKS Qt6::Core)
