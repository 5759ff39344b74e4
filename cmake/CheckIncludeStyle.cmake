# cmake -DROOT=<source tree> -P CheckIncludeStyle.cmake
# Fails when a source includes a platform header by the "platform/" path:
# platform and app modules alike are included as "<Module>/<Type>.h".
# Core is the exception: its types live in feature folders and are included
# as "Core/<Folder>/<Type>.h", so no source file sits in app/Core itself.
file(GLOB_RECURSE sources LIST_DIRECTORIES false
  "${ROOT}/app/*.h" "${ROOT}/app/*.cpp" "${ROOT}/app/*.in"
  "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp"
  "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp")

# The "<file>: <lines>" of every source with an include line matching `path`.
function(include_offenders path out)
  set(found "")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${path}")
    if(lines)
      file(RELATIVE_PATH relative "${ROOT}" "${source}")
      list(APPEND found "${relative}: ${lines}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

include_offenders("platform/" offenders)
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "Include platform headers as \"<Area>/<Type>.h\":\n${text}")
endif()

include_offenders("Core/[^/\"]+\"" flat)
file(GLOB loose LIST_DIRECTORIES false "${ROOT}/app/Core/*.h" "${ROOT}/app/Core/*.cpp" "${ROOT}/app/Core/*.in")
foreach(source IN LISTS loose)
  file(RELATIVE_PATH relative "${ROOT}" "${source}")
  list(APPEND flat "${relative}: put it in the feature folder of its concern")
endforeach()
if(flat)
  list(JOIN flat "\n" text)
  message(FATAL_ERROR "Core's types live in feature folders, included as \"Core/<Folder>/<Type>.h\":\n${text}")
endif()
