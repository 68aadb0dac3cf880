# The decoder has no tensor code: an object library, so that the fuzzer (built
# with clang, which cannot compile LibTorch's headers) links it without `io`.
add_library(image_decoder OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/image_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_image_decoder.cpp)
target_include_directories(image_decoder PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(image_decoder PUBLIC conventions PkgConfig::TIFF Qt6::Gui)

tarnel_library(io SOURCES ${CMAKE_CURRENT_LIST_DIR}/io.cpp LINKS torch_tensor image_decoder)
