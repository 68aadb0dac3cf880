tarnel_library(io
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tiff_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_image_decoder.cpp
  LINKS torch_tensor PkgConfig::TIFF Qt6::Gui)
