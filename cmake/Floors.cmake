# The floors the modules stand on, bottom first. Every folder under app/,
# platform/, plugins/, jobkernels/, motionsynth/ and scenerunner/ that builds
# a library or a program names its floor at the top of its CMakeLists.txt:
#
#   lumora_floor(kit)
#
# (a new module: the lowest floor above everything it uses).
# A module (that folder, with everything below it that names no floor of its
# own) uses modules on lower floors only, and on its own floor only those
# that an allowance below names, with the reason. The configure step checks
# every DEPENDS of lumora_module, lumora_test, lumora_benchmark and
# lumora_fuzzer; scripts/floor-check (ctest FloorCheck) checks every
# #include "<Module>/..." the same way. A module's tests, benchmarks and
# fuzzers stand on its floor too.
set(LUMORA_FLOORS
    # Concurrency, the logger, the plain value types; the renderer's compute
    # libraries, which depend on nothing of ours.
    foundation
    # Records and codecs with no system behind them: HTTP and web-socket
    # messages, images, markup, the rendering and voice protocols.
    formats
    # One facility of the operating system each (X11, PipeWire, files,
    # Secret Service, D-Bus, V4L2, the main loop).
    system
    # The desktop's services built from those: HTTP and web-socket sessions,
    # global input, display capture, URL and sign-in hand-offs.
    desktop
    # Clients of the backend, the renderer and the devices, and the toolkits
    # that build on the platform (analytics, audio buffers, media cache).
    clients
    # The engines: audio, the conversation, the renderer's host and link, the
    # SDK; the telemetry adapters; the renderer process itself.
    services
    # Core's base: the records its folders share (characters, the user,
    # messages, the messenger link) and its small values (text, hashing,
    # colours, the string tables, the fatal stop).
    records
    # The application's state and its feature folders.
    core
    # Feature models on that state: the diary, hotkeys, the store review.
    domain
    # The UI kit every window is built from, and its effect overlay.
    kit
    # Views and effects built from the kit.
    components
    # The UI kit's views: every window is built from them.
    views
    # The main-window session's coordinators and the diary's views, on the
    # kit's views.
    session
    # Window management: the app's windows, panels and the capture overlay.
    windows
    # The feature windows: composer, onboarding, settings, side menu.
    features
    # The programs: the composition root with the executable, and the kit's
    # gallery.
    composition)

# The source folders whose every module names a floor.
set(LUMORA_FLOOR_ROOTS app platform plugins jobkernels motionsynth scenerunner)

# lumora_floor(<floor>): the floor of this folder's modules, and of every
# folder below it that names none.
function(lumora_floor floor)
  if(NOT floor IN_LIST LUMORA_FLOORS)
    string(REPLACE ";" ", " floors "${LUMORA_FLOORS}")
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: \"${floor}\" is not a floor. "
                        "The floors, bottom first: ${floors} (cmake/Floors.cmake says what each holds).")
  endif()
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY "_lumora_floor:${folder}" ${floor})
endfunction()

# The USES and BECAUSE of an allowance or exception (`call` names it in the
# error), and its TESTS flag.
macro(_lumora_floor_reasoned call)
  cmake_parse_arguments(ARG "TESTS" "BECAUSE" "USES" ${ARGN})
  if(NOT ARG_USES OR NOT ARG_BECAUSE)
    message(FATAL_ERROR "${call} ...): name the modules it USES and say why (BECAUSE \"...\")")
  endif()
endmacro()

# lumora_floor_allow(<module folder> USES <module folder>... BECAUSE "<why>"):
# the module may use those modules of its own floor.
function(lumora_floor_allow module)
  _lumora_floor_reasoned("lumora_floor_allow(${module}" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY "_lumora_floor_allowed:${module}" ${ARG_USES})
endfunction()

# lumora_floor_exception(<folder> [TESTS] USES <module folder>... BECAUSE "<why>"):
# what the folder builds (with TESTS: the module's tests, benchmarks and
# fuzzers only) may use those modules though they stand higher or beside it.
# The list is kept short: each line says why the edge cannot be mended.
function(lumora_floor_exception folder)
  _lumora_floor_reasoned("lumora_floor_exception(${folder}" ${ARGN})
  set(kind product)
  if(ARG_TESTS)
    set(kind tests)
  endif()
  set_property(GLOBAL APPEND PROPERTY "_lumora_floor_excepted:${kind}:${folder}" ${ARG_USES})
endfunction()

# The module folder and floor of `folder` (relative to the source root): the
# nearest folder at or above it that names a floor. Empty module for a folder
# outside the floored roots (the tests' peers, the tests of the whole).
function(_lumora_floor_module folder out_module out_floor)
  string(REGEX REPLACE "/.*" "" root "${folder}")
  set(${out_module} "" PARENT_SCOPE)
  set(${out_floor} "" PARENT_SCOPE)
  if(NOT root IN_LIST LUMORA_FLOOR_ROOTS)
    return()
  endif()
  set(here "${folder}")
  while(here)
    get_property(floor GLOBAL PROPERTY "_lumora_floor:${here}")
    # A folder this tree does not read (the fuzz tree reads app/Lumora/fuzz
    # alone) still names its floor in its CMakeLists.txt.
    if(NOT floor AND EXISTS "${PROJECT_SOURCE_DIR}/${here}/CMakeLists.txt")
      file(STRINGS "${PROJECT_SOURCE_DIR}/${here}/CMakeLists.txt" declared REGEX "^[ \t]*lumora_floor\\(")
      if(declared MATCHES "lumora_floor\\([ \t]*([A-Za-z0-9_-]+)")
        set(floor ${CMAKE_MATCH_1})
      endif()
    endif()
    if(floor)
      set(${out_module} "${here}" PARENT_SCOPE)
      set(${out_floor} "${floor}" PARENT_SCOPE)
      return()
    endif()
    if(NOT here MATCHES "/")
      break()
    endif()
    string(REGEX REPLACE "/[^/]*$" "" here "${here}")
  endwhile()
  set(${out_module} "?" PARENT_SCOPE)
endfunction()

# Called by the module helpers: `target`'s DEPENDS are checked once every
# folder is read (a module may name one defined after it).
function(_lumora_floor_record target)
  set_property(TARGET ${target} PROPERTY _LUMORA_FLOOR_DEPENDS ${ARGN})
  set_property(GLOBAL APPEND PROPERTY _lumora_floor_targets ${target})
endfunction()

function(_lumora_folder_of target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${dir}")
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# True when `folder` is `prefix` or lies below it.
function(_lumora_folder_under folder prefix out)
  if(folder STREQUAL prefix OR folder MATCHES "^${prefix}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# True when an exception lets code of `folder` (test code when `tests`) of
# `module` use `used`.
function(_lumora_floor_excepted module folder tests used out)
  set(${out} FALSE PARENT_SCOPE)
  if(tests)
    get_property(list GLOBAL PROPERTY "_lumora_floor_excepted:tests:${module}")
    if(used IN_LIST list)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endif()
  set(here "${folder}")
  while(here)
    get_property(list GLOBAL PROPERTY "_lumora_floor_excepted:product:${here}")
    if(used IN_LIST list)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(here STREQUAL module OR NOT here MATCHES "/")
      break()
    endif()
    string(REGEX REPLACE "/[^/]*$" "" here "${here}")
  endwhile()
endfunction()

function(_lumora_check_floors)
  string(REPLACE ";" ", " floors "${LUMORA_FLOORS}")
  get_property(targets GLOBAL PROPERTY _lumora_floor_targets)
  set(problems)
  set(unfloored)
  foreach(target IN LISTS targets)
    _lumora_folder_of(${target} folder)
    _lumora_floor_module("${folder}" module floor)
    if(module STREQUAL "?")
      list(APPEND unfloored "${folder}")
      continue()
    elseif(NOT module)
      continue()
    endif()
    list(FIND LUMORA_FLOORS ${floor} level)
    get_target_property(tests ${target} _LUMORA_TEST_CODE)
    get_target_property(depends ${target} _LUMORA_FLOOR_DEPENDS)
    get_property(allowed GLOBAL PROPERTY "_lumora_floor_allowed:${module}")
    foreach(dependency IN LISTS depends)
      if(dependency MATCHES "\\$<" OR NOT TARGET "${dependency}")
        continue()
      endif()
      get_target_property(imported ${dependency} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(aliased ${dependency} ALIASED_TARGET)
      if(aliased)
        set(dependency ${aliased})
      endif()
      _lumora_folder_of(${dependency} used_folder)
      _lumora_floor_module("${used_folder}" used used_floor)
      if(NOT used OR used STREQUAL "?" OR used STREQUAL module)
        continue()
      endif()
      list(FIND LUMORA_FLOORS ${used_floor} used_level)
      if(used_level LESS level)
        continue()
      endif()
      if(used_level EQUAL level AND used IN_LIST allowed)
        continue()
      endif()
      _lumora_floor_excepted("${module}" "${folder}" "${tests}" "${used}" excepted)
      if(excepted)
        continue()
      endif()
      if(used_level EQUAL level)
        list(APPEND problems
             "${target} (${module}, floor ${floor}) depends on ${dependency} (${used}, floor ${used_floor} too), "
             "and no allowance lets it. If the two belong on one floor, add to cmake/Floors.cmake: "
             "lumora_floor_allow(${module} USES ${used} BECAUSE \"<why>\")\n")
      else()
        list(APPEND problems
             "${target} (${module}, floor ${floor}) depends on ${dependency} (${used}, floor ${used_floor}), "
             "which stands above it. Move the code it needs down to the floor where it belongs, or let ${module} "
             "own an interface that ${used} implements.\n")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES unfloored)
  foreach(folder IN LISTS unfloored)
    list(APPEND problems
         "${folder}/CMakeLists.txt names no floor: add lumora_floor(<floor>) at its top. "
         "The floors, bottom first: ${floors}; cmake/Floors.cmake says what each holds. "
         "Pick the lowest floor above everything the module uses.\n")
  endforeach()
  if(problems)
    string(REPLACE ";" "" text "${problems}")
    message(FATAL_ERROR "A module uses only modules on lower floors (cmake/Floors.cmake):\n${text}")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _lumora_check_floors)

# Within one floor, who may use whom, and why.
lumora_floor_allow(app/FernhollowLogger USES app/ConcurrencyKit platform/Foundation
  BECAUSE "the logger works on a serial executor and escapes text with the foundation's UTF-8")
lumora_floor_allow(app/WebSocket USES app/HTTP BECAUSE "a socket opens with an HTTP request and fails with URL errors")
lumora_floor_allow(platform/FileChooser USES platform/DesktopPortal BECAUSE "the desktop's dialog is a portal request like the others")
lumora_floor_allow(platform/ScreenCastCapture USES platform/DisplayCapture platform/ScreenCastPortal
  BECAUSE "on Wayland the display capture's frames are the portal's screen cast")
lumora_floor_allow(app/MarkupParser USES app/MarkupStyles BECAUSE "parsed text carries the styles of its theme")
lumora_floor_allow(platform/BackgroundDownload USES platform/HTTPSession BECAUSE "downloads go over the HTTP session")
lumora_floor_allow(platform/DisplayCapture USES platform/EventMonitor
  BECAUSE "the display topology follows the pointer through the event monitor")
lumora_floor_allow(app/MediaCache USES app/ImagePipeline BECAUSE "the cache serves an image pipeline: its download loads, its store keeps")
# The audio engine is built up in stages: buffers and conversion, voice
# processing, the graph, its PipeWire backend, the engine over them.
lumora_floor_allow(app/EchoCancellation USES app/EchoCancellationCore app/VMRingBuffer
  BECAUSE "the cancellers are voice processors over the ring buffer")
lumora_floor_allow(app/AudioEngineCore USES app/AudioConverter app/VMRingBuffer app/EchoCancellation app/EchoCancellationCore
  BECAUSE "the graph's taps convert and buffer, its voice unit runs the cancellers")
lumora_floor_allow(app/AudioEngineBackendMacOS USES app/AudioEngineCore BECAUSE "the backend drives the core's graph")
lumora_floor_allow(app/AudioEngine USES app/AudioEngineCore app/AudioEngineBackendMacOS app/AudioConverter app/VMRingBuffer
  BECAUSE "the engine runs the core's graph on the backend")
lumora_floor_allow(app/PipecatConversationProvider USES app/PipecatTransportWebsocket
  BECAUSE "the provider speaks over the transport")
# Core's folders are built up one way: the app-wide pieces, the configuration
# and the analytics catalogue; the backend client over them; settings, the
# roster, the account, the model bundle, drafts and the messenger link; the
# rest of Core (the call, its media, the main view) over all of them.
lumora_floor_allow(app/Core/Backend USES app/Core/App app/Core/Config
  BECAUSE "requests carry the machine's facts and go to the configured backend")
lumora_floor_allow(app/Core/Settings USES app/Core/App app/Core/Config app/Core/Analytics
  BECAUSE "settings report their changes, and the support e-mail names the build and the machine")
lumora_floor_allow(app/Core/Characters USES app/Core/Analytics app/Core/Backend app/Core/Settings
  BECAUSE "the roster loads from the backend, and the scene look follows the background settings")
lumora_floor_allow(app/Core/Account USES app/Core/App app/Core/Config app/Core/Analytics app/Core/Backend app/Core/Characters
  BECAUSE "sign-in goes through the backend client and fills the roster's store")
lumora_floor_allow(app/Core/Models USES app/Core/App app/Core/Analytics
  BECAUSE "the model bundle lives in the data folder and reports its downloads")
lumora_floor_allow(app/Core/Messages USES app/Core/App BECAUSE "unsent drafts are kept in the data folder")
lumora_floor_allow(app/Core/Messenger USES app/Core/App app/Core/Analytics app/Core/Backend app/Core/Models
  BECAUSE "the link asks the backend, opens the bot's page, refreshes on the app's ticks and names its cache file with the digests' SHA-256")
lumora_floor_allow(app/Core USES app/Core/App app/Core/Config app/Core/Analytics app/Core/Backend app/Core/Settings
  app/Core/Characters app/Core/Account app/Core/Models app/Core/Messages app/Core/Messenger
  BECAUSE "the call, its media and the main view stand on Core's other folders")
lumora_floor_allow(app/CharacterDiaryLive USES app/CharacterDiary BECAUSE "the live store fills the diary's model")
lumora_floor_allow(scenerunner/model USES scenerunner
  BECAUSE "a model's joints and morph targets bind to the rig's joints and face channels by their names")
lumora_floor_allow(scenerunner USES scenerunner/model BECAUSE "the renderer draws the character's model")
lumora_floor_allow(app/EffectsCore USES app/UIComponents BECAUSE "the effect overlay animates on the kit's frame ticker")

# Edges against the floors that stay, and why.
lumora_floor_exception(platform/Telemetry TESTS USES platform/HTTPSession
  BECAUSE "the transport's tests post to a local server through the real HTTP session")
lumora_floor_exception(platform/WebSocketTask TESTS USES platform/HTTPSession app/API
  BECAUSE "the network tests run the authenticated socket over the task, under the HTTP session's test main")
lumora_floor_exception(app/MacOSRendering TESTS USES app/RenderingHost
  BECAUSE "the engine is tested against the real renderer, started by the host's supervisor")
lumora_floor_exception(scenerunner TESTS USES app/RenderingHost
  BECAUSE "the renderer's tests start it as the application does, through the host's supervisor")
lumora_floor_exception(app/Camera TESTS USES app/AudioEngineCore
  BECAUSE "the frame benchmark counts allocations with the audio tests' counter")
lumora_floor_exception(app/Composer TESTS USES app/SideMenu
  BECAUSE "a test shows the side menu's rows reaching the composer, two windows of the running app")
lumora_floor_exception(app/ConversationOnboarding TESTS USES app/SideMenu
  BECAUSE "its tests share the side menu's harness: the scripted call and the main-loop wait")
