tarnel_fuzzer(fuzz_image_decoder SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_image_decoder.cpp LINKS image_decoder)
