# Precompiled headers, one per family of targets that share the flags a PCH
# must match: clang refuses a PCH built at another optimisation level, with
# another PIC/PIE mode (every target here is -fPIC), sanitizer set or target
# features. Each family's PCH is built once per tree, in a small donor
# target, and every member reuses it.
#
#   core    Qt-free modules (the tree's optimisation)
#   qt      modules with Qt in them
#   test    Qt-free tests (-O0)
#   qttest  tests with Qt in them (-O0)
# Benchmarks take `qt` where it is built, `core` elsewhere.
#
# Only headers from outside the tree go in: a change to one of ours should
# rebuild what includes it, not everything.
#   lumora_pch(<target> <family>)   makes <target> use the family's PCH.
# A source that needs other target features (-mavx2, ...) sets the source
# property SKIP_PRECOMPILE_HEADERS.

option(LUMORA_PCH "Build with precompiled headers" ON)

set(_lumora_pch_std
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <coroutine> <cstddef>
    <cstdint> <cstdio> <cstdlib> <cstring> <deque> <exception> <filesystem> <functional>
    <limits> <map> <memory> <mutex> <optional> <set> <span> <stdexcept> <string>
    <string_view> <thread> <type_traits> <unordered_map> <utility> <variant> <vector>)
set(_lumora_pch_json <nlohmann/json.hpp>)
set(_lumora_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)
# Widgets and network headers too: a unit that needs only QtCore pays next to
# nothing for the rest (the PCH is read lazily), and one family is one build.
set(_lumora_pch_qt
    <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QMetaObject> <QtCore/QObject>
    <QtCore/QPointer> <QtCore/QString> <QtCore/QThread> <QtCore/QTimer> <QtCore/QUrl>
    <QtGui/QColor> <QtGui/QImage> <QtGui/QPainter> <QtGui/QPixmap> <QtGui/QWindow>
    <QtWidgets/QApplication> <QtWidgets/QBoxLayout> <QtWidgets/QLabel> <QtWidgets/QPushButton>
    <QtWidgets/QWidget> <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply>
    <QtNetwork/QTcpSocket>)
set(_lumora_pch_qt_link Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)

function(_lumora_pch_donor family)
  cmake_parse_arguments(ARG "O0" "" "HEADERS;LINK" ${ARGN})
  set(donor lumora_pch_${family})
  add_library(${donor} OBJECT "${PROJECT_SOURCE_DIR}/cmake/PchDonor.cpp")
  target_link_libraries(${donor} PRIVATE ${ARG_LINK})
  target_compile_options(${donor} PRIVATE ${LUMORA_WARNINGS} -fPIC)
  if(ARG_O0)
    target_compile_options(${donor} PRIVATE -O0)
  endif()
  if(LUMORA_SANITIZE STREQUAL "thread")
    set_target_properties(${donor} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_precompile_headers(${donor} PRIVATE ${ARG_HEADERS})
endfunction()

function(lumora_pch_families)
  if(NOT LUMORA_PCH)
    return()
  endif()
  _lumora_pch_donor(core HEADERS ${_lumora_pch_std} ${_lumora_pch_json} LINK nlohmann_json::nlohmann_json)
  if(NOT LUMORA_CORE_ONLY)
    _lumora_pch_donor(qt HEADERS ${_lumora_pch_std} ${_lumora_pch_json} ${_lumora_pch_qt}
                      LINK nlohmann_json::nlohmann_json ${_lumora_pch_qt_link})
  endif()
  if(LUMORA_BUILD_TESTS)
    _lumora_pch_donor(test O0 HEADERS ${_lumora_pch_std} ${_lumora_pch_json} ${_lumora_pch_gtest}
                      LINK nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
    if(NOT LUMORA_CORE_ONLY)
      _lumora_pch_donor(qttest O0 HEADERS ${_lumora_pch_std} ${_lumora_pch_json} ${_lumora_pch_gtest}
                        ${_lumora_pch_qt} LINK nlohmann_json::nlohmann_json GTest::gtest GTest::gmock ${_lumora_pch_qt_link})
    endif()
  endif()
endfunction()

function(lumora_pch target family)
  if(LUMORA_PCH AND TARGET lumora_pch_${family})
    target_precompile_headers(${target} REUSE_FROM lumora_pch_${family})
  endif()
endfunction()
