# Writers of the annotation files: the saved document and the CSV cell table.
tarnel_library(save
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/save.h
    ${CMAKE_CURRENT_LIST_DIR}/json_sink.h
    ${CMAKE_CURRENT_LIST_DIR}/saved_document_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cell_table_export.cpp
  LINKS cochlea piece synapse cell Qt6::Core)
tarnel_uses_rapidjson(save)
