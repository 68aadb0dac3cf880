# Cross-covariance, correlation-level function and the threshold estimate.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::CMINPACK)
  pkg_check_modules(CMINPACK REQUIRED IMPORTED_TARGET cminpack)
endif()
tarnel_library(corlev_cutoff
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/array_sum.h
    ${CMAKE_CURRENT_LIST_DIR}/corlev_cutoff.h
    ${CMAKE_CURRENT_LIST_DIR}/cross_covariance.h
    ${CMAKE_CURRENT_LIST_DIR}/cross_covariance.cpp
    ${CMAKE_CURRENT_LIST_DIR}/corr_level.cpp
    ${CMAKE_CURRENT_LIST_DIR}/curve_fit.h
    ${CMAKE_CURRENT_LIST_DIR}/curve_fit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/regression_metrics.h
    ${CMAKE_CURRENT_LIST_DIR}/regression_metrics.cpp
    ${CMAKE_CURRENT_LIST_DIR}/threshold_fit.h
    ${CMAKE_CURRENT_LIST_DIR}/threshold_estimate.cpp
  LINKS dsp trace_records PkgConfig::CMINPACK)
# Results must not depend on the processor or the build flags: no fused
# multiply-add, even in the functions compiled for wider vector units.
target_compile_options(corlev_cutoff PRIVATE -ffp-contract=off)
