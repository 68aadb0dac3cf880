tarnel_library(animal SOURCES ${CMAKE_CURRENT_LIST_DIR}/animal.cpp)
