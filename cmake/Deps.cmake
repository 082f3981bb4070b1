# Third-party libraries that scripts/setup.sh unpacks into .deps/ (see there for versions).
# Each imported target is defined only when its files are present.
include_guard(GLOBAL)

set(VELK_DEPS_DIR "${PROJECT_SOURCE_DIR}/.deps" CACHE PATH
    "Folder where scripts/setup.sh unpacks third-party libraries")

# velk::onnxruntime — ONNX Runtime (C and C++ API), shared library.
set(velk_ort_dir "${VELK_DEPS_DIR}/onnxruntime")
if(EXISTS "${velk_ort_dir}/lib/libonnxruntime.so"
   AND EXISTS "${velk_ort_dir}/include/onnxruntime_cxx_api.h")
    add_library(velk::onnxruntime SHARED IMPORTED GLOBAL)
    set_target_properties(velk::onnxruntime PROPERTIES
        IMPORTED_LOCATION "${velk_ort_dir}/lib/libonnxruntime.so"
        IMPORTED_SONAME "libonnxruntime.so.1"
        INTERFACE_INCLUDE_DIRECTORIES "${velk_ort_dir}/include"
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${velk_ort_dir}/include")
else()
    message(STATUS "ONNX Runtime not found in ${velk_ort_dir} (run scripts/setup.sh)")
endif()

# velk::usearch — USearch vector index, header-only. Its NumKong (SIMD) kernels and
# OpenMP are switched off, so it needs nothing beyond its own headers.
set(velk_usearch_dir "${VELK_DEPS_DIR}/usearch")
if(EXISTS "${velk_usearch_dir}/include/usearch/index_dense.hpp")
    add_library(velk::usearch INTERFACE IMPORTED GLOBAL)
    set_target_properties(velk::usearch PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${velk_usearch_dir}/include"
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${velk_usearch_dir}/include"
        INTERFACE_COMPILE_DEFINITIONS "USEARCH_USE_NUMKONG=0;USEARCH_USE_OPENMP=0")
else()
    message(STATUS "USearch not found in ${velk_usearch_dir} (run scripts/setup.sh)")
endif()
