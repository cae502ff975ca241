# Shared build settings for every Kaleth target.

add_library(kaleth_options INTERFACE)
target_compile_options(kaleth_options INTERFACE -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
if(KALETH_WERROR)
  target_compile_options(kaleth_options INTERFACE -Werror)
endif()
target_include_directories(kaleth_options INTERFACE ${PROJECT_SOURCE_DIR})
# Invariant checks (base/check.h) are on in every build the tests run in.
if(KALETH_CHECKS)
  target_compile_definitions(kaleth_options INTERFACE KALETH_CHECKS=1)
endif()

if(KALETH_SANITIZE)
  set(KALETH_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  add_compile_options(${KALETH_SANITIZER_FLAGS})
  add_link_options(${KALETH_SANITIZER_FLAGS})
endif()

# The fuzz build: every target carries libFuzzer's coverage and both
# sanitizers, so the harnesses see into the libraries they call.
if(KALETH_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# kaleth_library(name SOURCES ... [DEPS ...]): one static library for one folder.
function(kaleth_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC kaleth_options ${ARG_DEPS})
endfunction()

# kaleth_test(name SOURCES ... [DEPS ...]): a GoogleTest program whose cases
# each become one CTest test.
function(kaleth_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kaleth_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# kaleth_bench(name SOURCES ... [DEPS ...]): a Google Benchmark program.
function(kaleth_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kaleth_options ${ARG_DEPS} benchmark::benchmark_main)
endfunction()
