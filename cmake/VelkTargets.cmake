# Helpers shared by the libraries of the tree.
include_guard(GLOBAL)

# Warnings for first-party code. Link it PRIVATE; third-party headers come in as SYSTEM.
if(NOT TARGET velk_warnings)
    add_library(velk_warnings INTERFACE)
    target_compile_options(velk_warnings INTERFACE
        $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra>)
endif()

# velk_add_library(<name> [PUBLIC <target>...] [PRIVATE <target>...])
#
# Defines the library of the current directory: target velk_<name>, alias velk::<name>,
# sources src/*.cpp (searched again at build time), public headers in include/,
# private headers in src/. PUBLIC lists what the public headers include (consumers get
# it too), PRIVATE what only the sources use.
# A library with no sources yet becomes an INTERFACE library so the tree still builds.
#
# Beside it, velk_<name>_internals: an INTERFACE target for the library's own tests,
# benchmarks and fuzz programs that reach its inner parts. It adds src/ to the include
# path (private headers are included by their place there, e.g. "embedding/pipeline.hpp")
# and the PRIVATE links those headers may need. Nothing but tests, bench and fuzz links it.
function(velk_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
    set(target velk_${name})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")

    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target}
            PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
            PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
        target_link_libraries(${target}
            PUBLIC ${arg_PUBLIC}
            PRIVATE ${arg_PRIVATE} velk_warnings)

        add_library(${target}_internals INTERFACE)
        target_include_directories(${target}_internals INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/src")
        target_link_libraries(${target}_internals INTERFACE ${target} ${arg_PRIVATE})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
        target_link_libraries(${target} INTERFACE ${arg_PUBLIC} ${arg_PRIVATE})
    endif()
    add_library(velk::${name} ALIAS ${target})
endfunction()

# velk_test_compile_options(<target>)
#
# How a test program is compiled in the default build: its files are large test bodies
# whose speed matters little (what they test is compiled with the libraries, optimized),
# and compiling them is a large part of a fresh build. Full debug information doubles their
# compile time, and full optimization adds half again; line tables and -Og still give
# usable stack traces and breakpoints.
function(velk_test_compile_options target)
    target_compile_options(${target} PRIVATE
        $<$<AND:$<CXX_COMPILER_ID:GNU,Clang>,$<CONFIG:RelWithDebInfo>>:-g1 -Og>)
endfunction()

# velk_add_tests(<name> [LINKS <target>...])
#
# When tests/*.cpp exist, builds them into velk_<name>_tests against velk::<name> with its
# internals (velk_<name>_internals), GoogleTest and GoogleMock, and registers each test
# case with CTest. LINKS are what the tests themselves use beyond that (a shared test
# support target, a library the tests include directly).
# Tests get VELK_TEST_DATA_DIR, the absolute path of tests/data.
function(velk_add_tests name)
    if(NOT VELK_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
    set(target velk_${name}_tests)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(NOT sources)
        return()
    endif()

    add_executable(${target} ${sources})
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_compile_definitions(${target} PRIVATE
        VELK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    set(internals "")
    if(TARGET velk_${name}_internals)
        set(internals velk_${name}_internals)
    endif()
    target_link_libraries(${target} PRIVATE
        velk::${name} ${internals} ${arg_LINKS} GTest::gtest_main GTest::gmock velk_warnings)
    velk_test_compile_options(${target})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
endfunction()
