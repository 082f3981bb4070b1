# Instrumented builds of the whole tree: the sanitizer test build (VELK_SANITIZE), the
# ThreadSanitizer build of the concurrency tests (VELK_TSAN) and the libFuzzer build
# (VELK_BUILD_FUZZ). Each applies its flags to every first-party target; the third-party
# libraries are prebuilt and stay uninstrumented. They are separate builds: one at a time.
include_guard(GLOBAL)

option(VELK_TSAN "Build everything with ThreadSanitizer (make test-tsan)" OFF)

# AddressSanitizer and UndefinedBehaviorSanitizer; the first report ends the program.
set(velk_sanitize_flags
    -fsanitize=address,undefined
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

if(VELK_SANITIZE AND VELK_BUILD_FUZZ)
    message(FATAL_ERROR "VELK_SANITIZE and VELK_BUILD_FUZZ are separate builds; pick one")
endif()
if(VELK_TSAN AND (VELK_SANITIZE OR VELK_BUILD_FUZZ))
    message(FATAL_ERROR
        "VELK_TSAN is a build of its own; it cannot be combined with VELK_SANITIZE or VELK_BUILD_FUZZ")
endif()

if(VELK_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "VELK_SANITIZE needs g++ or clang++")
    endif()
    add_compile_options(${velk_sanitize_flags})
    add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer; make test-tsan stops at the first report (halt_on_error).
if(VELK_TSAN)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "VELK_TSAN needs g++ or clang++")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(VELK_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VELK_BUILD_FUZZ needs clang++ (libFuzzer), e.g. CXX=clang++-19")
    endif()
    # libstdc++ 12 offers std::expected only when __cpp_concepts is at least 202002L, and the
    # code deduces aggregate template arguments: clang 19 is the first to do both.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
        message(FATAL_ERROR "VELK_BUILD_FUZZ needs clang 19 or later (CXX=clang++-19)")
    endif()
    # Coverage for the fuzzer in every object; the fuzz programs add -fsanitize=fuzzer
    # (libFuzzer's main) when they link (fuzz/CMakeLists.txt).
    add_compile_options(-fsanitize=fuzzer-no-link ${velk_sanitize_flags})
    add_link_options(-fsanitize=address,undefined)
endif()
