# lumora_fuzzer(<Name> SOURCES ... [DEPENDS ...] [CORPUS <dir>])
#   A libFuzzer target: the SOURCES define LLVMFuzzerTestOneInput.
#   - In the `fuzz` tree (LUMORA_FUZZ=ON) it is a libFuzzer executable that
#     scripts/fuzz runs bounded, seeded from CORPUS.
#   - In every tree with tests it is also built against a small replay driver,
#     and ctest feeds it each file of CORPUS and of the `crashes/` folder beside
#     the sources, so a crash once found stays a regression test.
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
      target_compile_options(lumora_fuzz_replay_main PRIVATE ${LUMORA_WARNINGS} -fPIC)
      lumora_pch(lumora_fuzz_replay_main core)
    endif()
    add_executable(${name}Replay ${ARG_SOURCES} $<TARGET_OBJECTS:lumora_fuzz_replay_main>)
    _lumora_common(${name}Replay DEPENDS ${ARG_DEPENDS})
    lumora_pch(${name}Replay core)
    add_test(NAME ${name}.replay COMMAND ${name}Replay ${ARG_CORPUS} ${crashes})
    set_tests_properties(${name}.replay PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Writes build/fuzzers.txt (name|binary|corpus per line) for scripts/fuzz.
function(lumora_write_fuzzer_list)
  if(LUMORA_FUZZ)
    get_property(entries GLOBAL PROPERTY LUMORA_FUZZERS)
    string(REPLACE ";" "\n" lines "${entries}")
    file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/fuzzers.txt" CONTENT "${lines}\n")
  endif()
endfunction()
