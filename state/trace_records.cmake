# ABR waveform and experiment model, with the band-pass design and filtering
# that the model and the ABR analysis share.
if(NOT TARGET Eigen3::Eigen)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
endif()
tarnel_library(trace_records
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
    ${CMAKE_CURRENT_LIST_DIR}/abr_records.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_waveform.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_waveform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_waveform_draw.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_trace_geometry.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_trace_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_experiment.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_experiment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_overview_plot.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_overview_plot.cpp
  LINKS Qt6::Gui Eigen3::Eigen figure_window)
