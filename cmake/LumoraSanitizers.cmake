# Sanitizer flags apply to everything in the tree, so that instrumented and
# plain code never meet in one binary.
if(LUMORA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMORA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(LUMORA_SANITIZE STREQUAL "fuzz")
  # libFuzzer's coverage hooks plus ASan and UBSan; the fuzzer executables
  # add -fsanitize=fuzzer at link time (cmake/LumoraFuzz.cmake).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT LUMORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMORA_SANITIZE must be address, thread, fuzz or empty, not '${LUMORA_SANITIZE}'")
endif()
