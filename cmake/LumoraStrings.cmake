# lumora_compile_in_json(<source> <json> <var> <delimiter> <template> <output>)
#   A checked-in JSON object compiled in as a raw string: `template` gets the
#   object's text as @<var>@; the text must not contain `delimiter`.
# lumora_string_table(<module> <json file> [NAMESPACE <namespace>])
#   Compiles a module's string table into that module as a core::StringTable,
#   reached through lumora::<module in lower case>::stringTable(), or
#   lumora::<namespace>::stringTable() when given (the module's own header
#   declares it). Every value must be a text.

function(lumora_compile_in_json source json var delimiter template output)
  string(JSON type ERROR_VARIABLE error TYPE "${json}")
  if(error OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "${source} is not a JSON object: ${error}")
  endif()
  string(FIND "${json}" "${delimiter}" found)
  if(NOT found EQUAL -1)
    message(FATAL_ERROR "${source} contains the generated file's string delimiter")
  endif()
  set(${var} "${json}")
  configure_file(${template} "${output}" @ONLY)
endfunction()

function(lumora_string_table module json_file)
  cmake_parse_arguments(ARG "" "NAMESPACE" "" ${ARGN})
  get_filename_component(source "${json_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" json)
  string(JSON length ERROR_VARIABLE error LENGTH "${json}")
  if(NOT error)
    math(EXPR last "${length} - 1")
    foreach(index RANGE ${last})
      if(length EQUAL 0)
        break()
      endif()
      string(JSON key MEMBER "${json}" ${index})
      string(JSON type TYPE "${json}" "${key}")
      if(NOT type STREQUAL "STRING")
        message(FATAL_ERROR "${source}: the value of \"${key}\" is not a text")
      endif()
    endforeach()
  endif()
  string(TOLOWER "${module}" LUMORA_STRING_TABLE_NAMESPACE)
  if(ARG_NAMESPACE)
    set(LUMORA_STRING_TABLE_NAMESPACE ${ARG_NAMESPACE})
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${module}StringTable.cpp")
  lumora_compile_in_json("${source}" "${json}" LUMORA_STRING_TABLE_JSON ")lumora_strings\""
    "${PROJECT_SOURCE_DIR}/cmake/StringTable.cpp.in" "${output}")
  target_sources(${module} PRIVATE "${output}")
  if(NOT module STREQUAL "CoreBase")
    target_link_libraries(${module} PUBLIC CoreBase)
  endif()
endfunction()

# lumora_embed_bytes(<target> <namespace> <function> <file>)
#   Compiles a checked-in file into `target` as bytes, reached through
#   `std::span<const std::uint8_t> <namespace>::<function>()` (the target's own
#   header declares it). Nothing is installed beside the program.
function(lumora_embed_bytes target namespace function file)
  get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  file(READ "${source}" hex HEX)
  string(LENGTH "${hex}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "${source} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_${function}.cpp")
  file(CONFIGURE OUTPUT "${output}" CONTENT
"// Generated from ${file}; do not edit.
#include <cstdint>
#include <span>

namespace ${namespace} {

namespace embedded_${function} {
constexpr std::uint8_t bytes[] = {${bytes}};
}

std::span<const std::uint8_t> ${function}() { return embedded_${function}::bytes; }

}
" @ONLY)
  target_sources(${target} PRIVATE "${output}")
endfunction()
