tarnel_library(cropping SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropping.cpp LINKS torch_tensor)
