# Readers of QMV recording text files: the experiment reader and the older
# table reader with its own threshold estimate and figure.
tarnel_library(trace_reader
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/qmv_format.h
    ${CMAKE_CURRENT_LIST_DIR}/qmv_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_reader.h
    ${CMAKE_CURRENT_LIST_DIR}/trace_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/old_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/old_parser_figure.cpp
  LINKS trace_records corlev_cutoff figure_window regular_file Qt6::Core Qt6::Gui)
