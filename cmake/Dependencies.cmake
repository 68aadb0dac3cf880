# LibTorch: only the tensor library (ATen/c10) is linked; Debian's Torch CMake
# package drags in flags and targets we do not need.
find_path(TORCH_INCLUDE_DIR ATen/ATen.h PATHS /usr/include REQUIRED)
find_library(TORCH_CPU_LIBRARY torch_cpu REQUIRED)
find_library(C10_LIBRARY c10 REQUIRED)
add_library(torch_tensor INTERFACE)
target_include_directories(torch_tensor SYSTEM INTERFACE ${TORCH_INCLUDE_DIR})
target_link_libraries(torch_tensor INTERFACE ${TORCH_CPU_LIBRARY} ${C10_LIBRARY})
# The C++ front end (modules, optimisers, data loaders, serialisation) and the
# distributed process groups: more header cost, for the training code only.
add_library(torch_frontend INTERFACE)
target_include_directories(torch_frontend SYSTEM INTERFACE ${TORCH_INCLUDE_DIR}/torch/csrc/api/include)
target_link_libraries(torch_frontend INTERFACE torch_tensor)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
