tarnel_test(test_saved_document
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_text.h ${CMAKE_CURRENT_LIST_DIR}/test_saved_document.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_document_images.cpp
  LINKS save load cochlea piece synapse cell Qt6::Widgets)
tarnel_test(test_cell_table
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cell_table.cpp
  LINKS save cochlea piece synapse cell Qt6::Widgets)
tarnel_test(test_document_numbers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/document_text.h ${CMAKE_CURRENT_LIST_DIR}/test_document_numbers.cpp
  LINKS save load cochlea piece Qt6::Widgets)
