# lumora_module(<Name> SOURCES ... [DEPENDS <modules or targets> ...] [QT <Qt components> ...])
#   One static library per module. Headers are included as "<Module>/<Type>.h",
#   for app/ and platform/ modules alike (both folders are on the include
#   path); the repository root is too, for "tests/peers/...".
# lumora_test(<Name> SOURCES ... [DEPENDS ...] [QT ...] [ENVIRONMENT VAR=value ...])
#   A GoogleTest executable whose tests ctest runs one by one.
# lumora_benchmark(<Name> SOURCES ... [DEPENDS ...])
#   A Google Benchmark executable; never run by ctest.

set(LUMORA_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(_lumora_common target)
  cmake_parse_arguments(ARG "" "" "DEPENDS;QT" ${ARGN})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/app" "${PROJECT_SOURCE_DIR}/platform"
                                                "${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${LUMORA_WARNINGS})
  set(qt_targets)
  foreach(component IN LISTS ARG_QT)
    list(APPEND qt_targets Qt6::${component})
  endforeach()
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} ${qt_targets} Threads::Threads)
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

function(lumora_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;QT" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  _lumora_common(${name} DEPENDS ${ARG_DEPENDS} QT ${ARG_QT})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

function(lumora_test name)
  if(NOT LUMORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;QT;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _lumora_common(${name} DEPENDS ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock QT ${ARG_QT})
  # The environment goes through env(1) as the test's launcher: the ENVIRONMENT
  # property of discovered tests keeps only its first variable (the property
  # list loses the escaping of its separators).
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR env QT_QPA_PLATFORM=offscreen ${ARG_ENVIRONMENT})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120)
endfunction()

function(lumora_benchmark name)
  if(NOT LUMORA_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _lumora_common(${name} DEPENDS ${ARG_DEPENDS} benchmark::benchmark)
endfunction()
