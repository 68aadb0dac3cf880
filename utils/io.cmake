# The decoder has no tensor code: a library of its own, so that the image
# reader that makes pieces and the fuzzer (built with clang, which cannot
# compile LibTorch's headers) link it without `io`, and the program starts
# without the tensor library.
tarnel_library(image_decoder
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/image_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tiff_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_image_decoder.cpp
  LINKS PkgConfig::TIFF Qt6::Gui)

tarnel_library(io SOURCES ${CMAKE_CURRENT_LIST_DIR}/io.cpp LINKS torch_tensor image_decoder)
