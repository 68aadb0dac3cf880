tarnel_test(test_imaging SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_imaging.cpp LINKS imaging)
