# lumora_module(<Name> SOURCES ... [DEPENDS <modules or targets> ...] [QT <Qt components> ...])
#   One static library per module. Headers are included as "<Module>/<Type>.h",
#   for app/ and platform/ modules alike (both folders are on the include
#   path); the repository root is too, for "tests/peers/...".
# lumora_test(<Name> SOURCES ... [DEPENDS ...] [QT ...] [ENVIRONMENT VAR=value ...])
#   A GoogleTest executable whose tests ctest runs one by one.
# lumora_benchmark(<Name> SOURCES ... [DEPENDS ...])
#   A Google Benchmark executable; never run by ctest.

set(LUMORA_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# Unity builds: a module's or test's sources are compiled a batch at a time,
# so the templates they share (JSON coding above all) are instantiated and
# optimised once per batch instead of once per file. A source that cannot
# share a batch (file-local names that clash with a neighbour's) sets the
# source property SKIP_UNITY_BUILD_INCLUSION; see docs/architecture.md.
option(LUMORA_UNITY "Compile modules and tests in unity batches" ON)
set(LUMORA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")

# lumora_unity_apart(<source> ...): these sources are compiled on their own,
# outside the unity batches (say why beside the call).
function(lumora_unity_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Unity batches, and the PCH family for Qt targets or for the others.
function(_lumora_build_cheaply target qt qt_family plain_family)
  if(LUMORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMORA_UNITY_BATCH})
  endif()
  if(qt)
    lumora_pch(${target} ${qt_family})
  else()
    lumora_pch(${target} ${plain_family})
  endif()
endfunction()

# Folders whose tests the ThreadSanitizer tree leaves out: codecs, parsers and
# data models that start no thread of their own, so TSan would only repeat the
# default tree's run at several times its cost. A new module is in by default.
set(LUMORA_TSAN_SKIP
    app/AudioConverter app/HTTP app/LumoraAPI app/PipecatWebSocketProto app/RenderingContracts
    app/RenderingProtocol app/VoiceAgentClient app/MarkupStyles app/MarkupParser platform/Foundation
    platform/Haptics platform/TLSTrust)

# True when this folder's tests are left out of the ThreadSanitizer tree.
function(_lumora_skipped_under_tsan out)
  set(skipped FALSE)
  if(LUMORA_SANITIZE STREQUAL "thread")
    file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    foreach(folder IN LISTS LUMORA_TSAN_SKIP)
      if(here STREQUAL folder OR here MATCHES "^${folder}/")
        set(skipped TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${skipped} PARENT_SCOPE)
endfunction()

function(_lumora_common target)
  cmake_parse_arguments(ARG "" "" "DEPENDS;QT" ${ARGN})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/app" "${PROJECT_SOURCE_DIR}/platform"
                                                "${PROJECT_SOURCE_DIR}")
  # Position-independent everywhere: Qt asks it of whatever links it, and one
  # mode for all targets lets a family's precompiled header serve them all.
  target_compile_options(${target} PRIVATE ${LUMORA_WARNINGS} -fPIC)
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
  _lumora_build_cheaply(${name} "${ARG_QT}" qt core)
  if(LUMORA_SANITIZE STREQUAL "thread")
    # Built only for the tests that run there.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

function(lumora_test name)
  if(NOT LUMORA_BUILD_TESTS)
    return()
  endif()
  _lumora_skipped_under_tsan(skipped)
  if(skipped)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;QT;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _lumora_common(${name} DEPENDS ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock QT ${ARG_QT})
  # A test's own files are built for compile speed (half the time of -O2); the
  # modules it exercises keep the tree's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  _lumora_build_cheaply(${name} "${ARG_QT}" qttest test)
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
  lumora_pch(${name} bench)
endfunction()
