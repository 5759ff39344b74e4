# Lays out the local model store from a folder of ".bundle" packs: a copy of
# them under STORE/<version>/, and the manifest the application reads beside
# its executable. The version is the bundle digest (each pack's SHA-256 and
# name, one "<digest>  <name>" line per pack sorted by name, hashed), and it
# must be the one the build configuration names, or the application would
# refuse the manifest at start-up.
#
#   cmake -DBUNDLES=<dir> -DSTORE=<dir> -DMANIFEST=<file> -DVERSION=<digest> -P LayOutModelStore.cmake
foreach(variable BUNDLES STORE MANIFEST VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "LayOutModelStore.cmake needs -D${variable}=")
  endif()
endforeach()
file(GLOB packs RELATIVE "${BUNDLES}" "${BUNDLES}/*.bundle")
list(SORT packs)
if(NOT packs)
  message(FATAL_ERROR "No .bundle packs in ${BUNDLES}")
endif()
set(lines "")
set(files "")
foreach(name IN LISTS packs)
  file(SHA256 "${BUNDLES}/${name}" digest)
  file(SIZE "${BUNDLES}/${name}" bytes)
  string(APPEND lines "${digest}  ${name}\n")
  if(files)
    string(APPEND files ",")
  endif()
  string(APPEND files "{\"name\":\"${name}\",\"bytes\":${bytes},\"sha256\":\"${digest}\"}")
endforeach()
string(SHA256 version "${lines}")
if(NOT version STREQUAL VERSION)
  message(FATAL_ERROR "The synthetic packs are model store version ${version}, but the build configuration "
    "names ${VERSION} (LMInferenceModelsVersion): put the new version there.")
endif()
file(REMOVE_RECURSE "${STORE}")
file(MAKE_DIRECTORY "${STORE}/${version}")
foreach(name IN LISTS packs)
  # A hard link where the file system allows one: the packs are large.
  file(CREATE_LINK "${BUNDLES}/${name}" "${STORE}/${version}/${name}" COPY_ON_ERROR)
endforeach()
file(WRITE "${MANIFEST}.part" "{\"version\":\"${version}\",\"files\":[${files}]}\n")
file(RENAME "${MANIFEST}.part" "${MANIFEST}")
