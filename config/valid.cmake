# The tables of valid optimisers, losses and learning-rate schedulers, with the
# Adamax optimiser and the warm-restart schedule that the tensor library lacks.
tarnel_library(valid
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/valid.h
    ${CMAKE_CURRENT_LIST_DIR}/valid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/adamax.h
    ${CMAKE_CURRENT_LIST_DIR}/adamax.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cosine_warm_restarts.h
    ${CMAKE_CURRENT_LIST_DIR}/cosine_warm_restarts.cpp
  LINKS torch_frontend)
