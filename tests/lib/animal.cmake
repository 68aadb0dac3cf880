tarnel_test(test_animal SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_animal.cpp LINKS animal)
