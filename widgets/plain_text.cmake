# Message boxes, labels and tool tips that show text from outside the program
# (file names, a library's or a model's message) as it stands.
tarnel_library(plain_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/plain_text.h
    ${CMAKE_CURRENT_LIST_DIR}/plain_text.cpp
  LINKS Qt6::Widgets)
