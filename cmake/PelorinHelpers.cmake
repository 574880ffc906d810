# The Windows build's tests run under Wine, watched for the sockets they open (tests/windows).
if(WIN32)
  set(PELORIN_WIN_TEST_RUNNER "${CMAKE_SOURCE_DIR}/tests/windows/watch-sockets;--;wine" CACHE STRING
    "How a Windows test program is run")
endif()

# pelorin_library(NAME FOLDER SOURCES... LINK ...): one static library per subsystem folder.
function(pelorin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# pelorin_test(NAME SOURCES... LABELS ... LINK ... [X11 | WAYLAND [PORTAL]] [SESSION_BUS]
# [PROPERTIES ...]): one Qt Test executable registered with CTest. Widget tests run offscreen; X11
# tests need the display scripts/test starts. SESSION_BUS runs the test on a private session bus of
# its own, whose D-Bus activation files are read from PELORIN_TEST_BUS_SERVICES only. Wayland tests
# run inside a headless sway session of their own on a private session bus
# (tests/support/wayland/sway-session), with PORTAL also xdg-desktop-portal there. In the Windows
# build every test carries the label windows and runs under Wine; WINDOWS puts it on Qt's windows
# platform (a real Wine window on the test display) instead of offscreen.
function(pelorin_test name)
  cmake_parse_arguments(ARG "X11;WAYLAND;PORTAL;SESSION_BUS;WINDOWS" "" "SOURCES;LABELS;LINK;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test pelorin_testsupport ${ARG_LINK})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  set(labels ${ARG_LABELS})
  set(serial FALSE)
  set(command ${name})
  if(ARG_SESSION_BUS)
    set(bus_dir "${CMAKE_BINARY_DIR}/tests/dbus/${name}")
    file(MAKE_DIRECTORY "${bus_dir}/services")
    set(PELORIN_TEST_BUS_SERVICES "${bus_dir}/services")
    configure_file("${CMAKE_SOURCE_DIR}/tests/support/session-bus.conf.in" "${bus_dir}/session.conf" @ONLY)
    target_compile_definitions(${name} PRIVATE PELORIN_TEST_BUS_SERVICES="${bus_dir}/services")
    set(command dbus-run-session "--config-file=${bus_dir}/session.conf" -- $<TARGET_FILE:${name}>)
  endif()
  if(ARG_X11)
    # One display for the whole run: X11 tests take turns on it.
    list(APPEND labels x11)
    set(platform xcb)
    set(serial TRUE)
  elseif(ARG_WAYLAND)
    list(APPEND labels wayland)
    set(platform wayland)
    # Each has a compositor of its own, but the portal's screenshot file has one fixed name,
    # and the machine has two cores: one session at a time.
    set(serial TRUE)
    set(portal)
    if(ARG_PORTAL)
      set(portal --portal)
    endif()
    set(command "${CMAKE_SOURCE_DIR}/tests/support/wayland/sway-session" ${portal} -- $<TARGET_FILE:${name}>)
  else()
    set(platform offscreen)
  endif()
  set(environment "QT_QPA_PLATFORM=${platform}" "QT_LOGGING_RULES=qt.qpa.*=false")
  if(WIN32)
    # Run by CTest under Wine (the toolchain's emulator): the DLLs and Qt plugins are in bin/.
    # WINDOWS runs it on the windows platform plugin, in a real Wine window on the test display.
    list(APPEND labels windows)
    if(ARG_WINDOWS)
      set(environment "QT_QPA_PLATFORM=windows" "QT_LOGGING_RULES=qt.qpa.*=false")
      set(serial TRUE)
    endif()
    list(APPEND environment "WINEPATH=Z:${PELORIN_BIN_DIR}" "QT_PLUGIN_PATH=Z:${PELORIN_BIN_DIR}")
    set(command ${PELORIN_WIN_TEST_RUNNER} $<TARGET_FILE:${name}>)
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${environment}"
    RUN_SERIAL ${serial} TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# build/bin/models -> the models folder; the OCR models from the dependency cache are linked into it.
function(pelorin_link_models_folder)
  file(MAKE_DIRECTORY "${PELORIN_MODELS_DIR}/ocr" "${PELORIN_MODELS_DIR}/dict" "${PELORIN_BIN_DIR}")
  if(PELORIN_OCR_MODELS_DIR)
    foreach(f ch_PP-OCRv4_det_infer.onnx ch_PP-OCRv4_rec_infer.onnx
              ch_ppocr_mobile_v2.0_cls_infer.onnx ppocr_keys_v1.txt)
      if(EXISTS "${PELORIN_OCR_MODELS_DIR}/${f}")
        file(CREATE_LINK "${PELORIN_OCR_MODELS_DIR}/${f}" "${PELORIN_MODELS_DIR}/ocr/${f}" COPY_ON_ERROR SYMBOLIC)
      endif()
    endforeach()
  endif()
  if(NOT EXISTS "${PELORIN_BIN_DIR}/models")
    file(CREATE_LINK "${PELORIN_MODELS_DIR}" "${PELORIN_BIN_DIR}/models" SYMBOLIC)
  endif()
endfunction()

# A test whose engine loads models through the trial program (pelorin-modelcheck) built here.
function(pelorin_uses_modelcheck name)
  add_dependencies(${name} pelorin-modelcheck)
  target_compile_definitions(${name} PRIVATE PELORIN_MODELCHECK="$<TARGET_FILE:pelorin-modelcheck>")
endfunction()
