# ABR waveform and experiment model; its filters come from `dsp`.
tarnel_library(trace_records
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/abr_records.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_waveform.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_waveform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_waveform_draw.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_trace_geometry.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_trace_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_trace_stroke.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_trace_stroke.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_experiment.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_experiment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/abr_overview_plot.h
    ${CMAKE_CURRENT_LIST_DIR}/abr_overview_plot.cpp
  LINKS dsp Qt6::Gui figure_window)
