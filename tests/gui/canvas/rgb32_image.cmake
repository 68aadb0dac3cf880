tarnel_test(test_rgb32_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_rgb32_image.cpp LINKS canvas Qt6::Gui)
