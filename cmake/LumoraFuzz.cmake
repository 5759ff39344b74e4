# lumora_fuzzer(<Name> SOURCES ... [DEPENDS ...] [CORPUS <dir>])
#   A libFuzzer target: the SOURCES define LLVMFuzzerTestOneInput.
#   - In the `fuzz` tree (LUMORA_FUZZ=ON) it is a libFuzzer executable that
#     scripts/fuzz runs bounded, seeded from CORPUS.
#   - In every tree with tests it is also built against a small replay driver,
#     and ctest feeds it each file of CORPUS and of the `crashes/` folder beside
#     the sources, so a crash once found stays a regression test. There a
#     source that a module compiles comes from that module.
option(LUMORA_FUZZ "Build the libFuzzer targets (the fuzz preset)" OFF)
set_property(GLOBAL PROPERTY LUMORA_FUZZERS "")

function(lumora_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPENDS" ${ARGN})
  set(crashes "${CMAKE_CURRENT_SOURCE_DIR}/crashes")
  if(ARG_CORPUS AND NOT IS_ABSOLUTE "${ARG_CORPUS}")
    set(ARG_CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}")
  endif()
  if(LUMORA_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
    set_property(TARGET ${name} PROPERTY _LUMORA_TEST_CODE TRUE)
    _lumora_common(${name} DEPENDS ${ARG_DEPENDS})
    lumora_pch(${name} core)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY LUMORA_FUZZERS "${name}|$<TARGET_FILE:${name}>|${ARG_CORPUS}")
  endif()
  # Replays are single-threaded parsers: the ThreadSanitizer tree has nothing to add.
  if(LUMORA_BUILD_TESTS AND NOT LUMORA_FUZZ AND NOT LUMORA_SANITIZE STREQUAL "thread")
    # One replay driver object for every replay.
    if(NOT TARGET lumora_fuzz_replay_main)
      add_library(lumora_fuzz_replay_main OBJECT "${PROJECT_SOURCE_DIR}/cmake/FuzzReplayMain.cpp")
      target_compile_options(lumora_fuzz_replay_main PRIVATE ${LUMORA_WARNINGS} -fPIC -O0)
      lumora_pch(lumora_fuzz_replay_main test)
    endif()
    add_executable(${name}Replay $<TARGET_OBJECTS:lumora_fuzz_replay_main>)
    set_property(TARGET ${name}Replay PROPERTY _LUMORA_TEST_CODE TRUE)
    _lumora_common(${name}Replay DEPENDS ${ARG_DEPENDS})
    # A replay is a test: its own sources at -O0.
    target_compile_options(${name}Replay PRIVATE -O0)
    set(quoted)
    foreach(source IN LISTS ARG_SOURCES)
      string(APPEND quoted " [[${source}]]")
    endforeach()
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _lumora_replay_sources [[${name}Replay]]${quoted})")
    add_test(NAME ${name}.replay COMMAND ${name}Replay ${ARG_CORPUS} ${crashes})
    set_tests_properties(${name}.replay PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# At the end of the fuzzer's folder, when its modules' sources are known: a
# source that a module of a folder already read compiles comes from that
# module; the others are compiled for the replay.
function(_lumora_replay_sources replay)
  set(own)
  set(modules)
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE)
    get_property(module GLOBAL PROPERTY "_lumora_module_of:${path}")
    if(module)
      list(APPEND modules ${module})
    else()
      list(APPEND own "${source}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  target_sources(${replay} PRIVATE ${own})
  target_link_libraries(${replay} PRIVATE ${modules})
  _lumora_pch_by_links(${replay} qttest test)
endfunction()

# Writes build/fuzzers.txt (name|binary|corpus per line) for scripts/fuzz.
function(lumora_write_fuzzer_list)
  if(LUMORA_FUZZ)
    get_property(entries GLOBAL PROPERTY LUMORA_FUZZERS)
    string(REPLACE ";" "\n" lines "${entries}")
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzzers.txt" CONTENT "${lines}\n")
  endif()
endfunction()
