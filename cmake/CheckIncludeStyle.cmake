# cmake -DROOT=<source tree> -P CheckIncludeStyle.cmake
# Fails when a source includes a platform header by the "platform/" path:
# platform and app modules alike are included as "<Module>/<Type>.h".
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  "${ROOT}/app/*.h" "${ROOT}/app/*.cpp" "${ROOT}/app/*.in"
  "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp"
  "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/")
  if(lines)
    file(RELATIVE_PATH relative "${ROOT}" "${source}")
    list(APPEND offenders "${relative}: ${lines}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "Include platform headers as \"<Area>/<Type>.h\":\n${text}")
endif()
