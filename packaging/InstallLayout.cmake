# Where `cmake --install` puts the application's parts, under the prefix:
# the renderer with the native libraries it loads in a private library
# folder, and the read-only files (the model packs, the model store's
# manifest) in a data folder. The executable finds both relative to its own
# folder, so the prefix can be anything.
include(GNUInstallDirs)
# Under the multiarch folder whatever the prefix (GNUInstallDirs names it for
# /usr only), as Debian lays out private libraries.
set(_lumora_libdir "${CMAKE_INSTALL_LIBDIR}")
if(_lumora_libdir STREQUAL "lib" AND CMAKE_LIBRARY_ARCHITECTURE)
  set(_lumora_libdir "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
set(LUMORA_INSTALL_RENDERERDIR "${_lumora_libdir}/lumora")
set(LUMORA_INSTALL_PEERSDIR "${_lumora_libdir}/lumora-peers")
set(LUMORA_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/lumora")
file(RELATIVE_PATH LUMORA_RENDERER_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${LUMORA_INSTALL_RENDERERDIR}")
file(RELATIVE_PATH LUMORA_DATA_FROM_BINDIR "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${LUMORA_INSTALL_DATADIR}")
file(RELATIVE_PATH LUMORA_DATA_FROM_RENDERERDIR "/prefix/${LUMORA_INSTALL_RENDERERDIR}" "/prefix/${LUMORA_INSTALL_DATADIR}")
# Where the install test lays the package's files out (a fresh root).
set(LUMORA_INSTALL_TEST_OUTPUT "${PROJECT_BINARY_DIR}/test-output/install")
