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
# Each family has a twin, <family>_ui, for the targets that link the
# MainSession module (the app's top layer: its coordinators, the call, the
# audio engine below them): most of their units parse those headers, at one to two
# seconds a unit, and nearly no other unit does. Only those targets take it:
# a larger PCH costs every unit that loads it (each name it declares is
# looked up in the PCH's tables), which on the whole tree ate most of what the
# heavy units saved.
#
# Otherwise only headers from outside the tree go in: a change to one of ours
# should rebuild what includes it, not everything. (A change to a header of
# the UI twins rebuilds the targets that link MainSession, most of which
# include it anyway.)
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
# Qt-free headers of MainSession and of what it links, named from the include roots so
# that the PCH's header holds no path of this clone.
set(_lumora_pch_ui
    <MainSession/AppCoordinator.h> <AudioEngine/AudioEngine.h> <Core/Conversation/CallViewModel.h>
    <Core/Conversation/ConversationAudioController.h> <UserDefaults/UserDefaults.h>
    <WindowManagement/WindowCoordinator.h>)
# And for the tests among them: the window coordinator's fixture, which most
# of their units include (1.6 s a unit).
set(_lumora_pch_ui_tests <WindowManagement/tests/CoordinatorFixture.h>)

function(_lumora_pch_donor family)
  cmake_parse_arguments(ARG "O0" "" "HEADERS;LINK" ${ARGN})
  # The fuzz tree builds parsers only: no target there links MainSession.
  if(NOT LUMORA_FUZZ)
    _lumora_pch_donor_target(${family}_ui ${ARGV})
    target_include_directories(lumora_pch_${family}_ui PRIVATE "${PROJECT_SOURCE_DIR}/app"
                                                            "${PROJECT_SOURCE_DIR}/platform"
                                                            "${PROJECT_SOURCE_DIR}")
    target_precompile_headers(lumora_pch_${family}_ui PRIVATE ${_lumora_pch_ui})
    if(ARG_O0)
      target_precompile_headers(lumora_pch_${family}_ui PRIVATE ${_lumora_pch_ui_tests})
    endif()
  endif()
  _lumora_pch_donor_target(${family} ${ARGV})
endfunction()

function(_lumora_pch_donor_target donor_family family)
  cmake_parse_arguments(ARG "O0" "" "HEADERS;LINK" ${ARGN})
  set(donor lumora_pch_${donor_family})
  add_library(${donor} OBJECT "${PROJECT_SOURCE_DIR}/cmake/PchDonor.cpp")
  target_link_libraries(${donor} PRIVATE ${ARG_LINK})
  target_compile_options(${donor} PRIVATE ${LUMORA_WARNINGS} -fPIC)
  if(ARG_O0)
    target_compile_options(${donor} PRIVATE -O0)
    set_property(GLOBAL PROPERTY _lumora_pch_O0_${donor_family} TRUE)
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
                        ${_lumora_pch_qt} <QtTest/QTest> LINK nlohmann_json::nlohmann_json GTest::gtest GTest::gmock ${_lumora_pch_qt_link} Qt6::Test)
    endif()
  endif()
endfunction()

function(lumora_pch target family)
  if(LUMORA_PCH AND TARGET lumora_pch_${family})
    target_precompile_headers(${target} REUSE_FROM lumora_pch_${family})
    get_property(unoptimised GLOBAL PROPERTY _lumora_pch_O0_${family})
    if(unoptimised OR CMAKE_BUILD_TYPE STREQUAL "Debug")
      # A source optimised on its own (-O3 for a pixel loop) cannot read a PCH
      # built at -O0 (every family's in a debug tree): clang refuses it
      # (__OPTIMIZE__ differs).
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        get_source_file_property(options "${source}" COMPILE_OPTIONS)
        if(options MATCHES "(^|;)-O[1-3sz]")
          set_source_files_properties("${source}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
      endforeach()
    endif()
  endif()
endfunction()

# At the end of the target's folder, when its links are known: the family's
# UI twin for MainSession and whatever links it, the family itself for the rest.
function(lumora_pch_deferred target family)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _lumora_pch_choose [[${target}]] [[${family}]])")
endfunction()

# Listed before MainSession, the window coordinator's module and its tests
# include the session's coordinators' headers (the windows it drives) before
# MainSession is defined: they take the twins too.
set(LUMORA_PCH_UI_TOO MainSession WindowManagement WindowManagementTests WindowManagementWidgetsTests)

function(_lumora_pch_choose target family)
  set(ui FALSE)
  if(target IN_LIST LUMORA_PCH_UI_TOO)
    set(ui TRUE)
  elseif(TARGET MainSession)
    _lumora_links(${target} "^MainSession$" ui)
  endif()
  if(ui AND TARGET lumora_pch_${family}_ui)
    lumora_pch(${target} ${family}_ui)
  else()
    lumora_pch(${target} ${family})
  endif()
endfunction()
