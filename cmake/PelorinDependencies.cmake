# Every third-party library Pelorin uses, found once here so the subsystem folders only link targets.

# The Windows build (cross-built with MinGW-w64) has libraries of its own.
if(WIN32)
  include(PelorinWindowsDependencies)
  return()
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Sql Pdf DBus Network)
# SQLite's C API for the dictionary import, which writes ECDICT's rows as UTF-8 bytes directly.
find_package(SQLite3 REQUIRED)
if(PELORIN_BUILD_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()

# llama.cpp: an installed one when find_package sees it, else the build scripts/deps made
# (passed through CMAKE_PREFIX_PATH). Brings ggml::ggml-base with the gguf API.
find_package(llama REQUIRED)

# ONNX Runtime ships as a bare shared library with headers; wrap it in an imported target.
set(PELORIN_ONNXRUNTIME_ROOT "" CACHE PATH "Folder holding include/ and lib/ of ONNX Runtime")
find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_c_api.h
  HINTS "${PELORIN_ONNXRUNTIME_ROOT}/include"
  PATH_SUFFIXES onnxruntime onnxruntime/core/session)
find_library(ONNXRUNTIME_LIBRARY NAMES onnxruntime HINTS "${PELORIN_ONNXRUNTIME_ROOT}/lib")
if(NOT ONNXRUNTIME_INCLUDE_DIR OR NOT ONNXRUNTIME_LIBRARY)
  message(FATAL_ERROR "ONNX Runtime not found: run scripts/deps or set PELORIN_ONNXRUNTIME_ROOT")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${ONNXRUNTIME_LIBRARY}"
  IMPORTED_SONAME "libonnxruntime.so.1"
  INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_INCLUDE_DIR}")

find_package(PkgConfig REQUIRED)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET GLOBAL tesseract lept)
pkg_check_modules(ESPEAKNG REQUIRED IMPORTED_TARGET GLOBAL espeak-ng)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(X11 REQUIRED)
if(NOT X11_XTest_FOUND)
  message(FATAL_ERROR "libXtst (XTest) is required for the synthetic copy keystroke")
endif()
