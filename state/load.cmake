# Reader of the saved annotation document.
tarnel_library(load
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/document_images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/document_images.h
    ${CMAKE_CURRENT_LIST_DIR}/load.h
    ${CMAKE_CURRENT_LIST_DIR}/path_capture.h
    ${CMAKE_CURRENT_LIST_DIR}/saved_document_reader.cpp
  LINKS cochlea piece synapse cell Qt6::Core)
tarnel_uses_rapidjson(load)
