# Digital filtering: Butterworth band-pass design and the filters that run
# them. The ABR model and the ABR analysis link it.
if(NOT TARGET Eigen3::Eigen)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
endif()
tarnel_library(dsp
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dsp/butterworth.h
    ${CMAKE_CURRENT_LIST_DIR}/dsp/butterworth.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dsp/complex_ops.h
    ${CMAKE_CURRENT_LIST_DIR}/dsp/zpk_convert.h
    ${CMAKE_CURRENT_LIST_DIR}/dsp/zpk_convert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dsp/lu_solve.h
    ${CMAKE_CURRENT_LIST_DIR}/dsp/lu_solve.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dsp/linear_filter.h
    ${CMAKE_CURRENT_LIST_DIR}/dsp/linear_filter.cpp
  LINKS Eigen3::Eigen)
