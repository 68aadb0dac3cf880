tarnel_test(test_slide_outline
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../outline_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_slide_outline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_cell_form.cpp
  LINKS slide_outline cell_form cochlea piece cell synapse Qt6::Widgets Qt6::Test)
