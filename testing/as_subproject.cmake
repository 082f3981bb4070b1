# Configures a throwaway project that takes this one in with add_subdirectory, as a
# program that embeds VELK Reader would, and fails when that configure fails: paths
# must be found from this project's own folder, never from the outer project's.
#
# cmake -DVELK_SOURCE_DIR=<this project> -DWORK_DIR=<scratch folder>
#       -DGENERATOR=<generator> -DCXX_COMPILER=<compiler> -DDEPS_DIR=<third-party folder>
#       -P as_subproject.cmake
foreach(required VELK_SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER DEPS_DIR)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "as_subproject.cmake needs -D${required}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/outer")
file(WRITE "${WORK_DIR}/outer/CMakeLists.txt"
"cmake_minimum_required(VERSION 3.25)
project(outer LANGUAGES CXX)
add_subdirectory(\"${VELK_SOURCE_DIR}\" velk)
")

execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/outer" -B "${WORK_DIR}/build" -G "${GENERATOR}"
        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DVELK_DEPS_DIR=${DEPS_DIR}"
        -DVELK_BUILD_TESTS=OFF
    RESULT_VARIABLE configured
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring a project that adds VELK Reader as a subdirectory failed:\n${output}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
