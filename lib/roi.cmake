tarnel_library(roi SOURCES ${CMAKE_CURRENT_LIST_DIR}/roi.cpp)
