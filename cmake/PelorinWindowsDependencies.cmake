# The libraries of the Windows build, all cross-built or unpacked by scripts/deps into its cache
# (passed through CMAKE_PREFIX_PATH). No Qt Network or D-Bus: the Windows program links no
# network module at all.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Sql)
if(PELORIN_BUILD_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()
# The same SQLite DLL as Qt's SQLite driver: the dictionary import runs SQLite's C API on the
# driver's own connection.
find_package(SQLite3 REQUIRED)
find_package(llama REQUIRED)

# ONNX Runtime ships a DLL without an import library; scripts/deps makes one.
set(PELORIN_ONNXRUNTIME_ROOT "" CACHE PATH "Folder holding include/, lib/libonnxruntime.dll.a and bin/onnxruntime.dll")
find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_c_api.h HINTS "${PELORIN_ONNXRUNTIME_ROOT}/include" NO_CMAKE_FIND_ROOT_PATH)
find_file(ONNXRUNTIME_IMPLIB libonnxruntime.dll.a HINTS "${PELORIN_ONNXRUNTIME_ROOT}/lib" NO_CMAKE_FIND_ROOT_PATH)
find_file(ONNXRUNTIME_DLL onnxruntime.dll HINTS "${PELORIN_ONNXRUNTIME_ROOT}/bin" NO_CMAKE_FIND_ROOT_PATH)
if(NOT ONNXRUNTIME_INCLUDE_DIR OR NOT ONNXRUNTIME_IMPLIB OR NOT ONNXRUNTIME_DLL)
  message(FATAL_ERROR "ONNX Runtime for Windows not found: run scripts/deps --windows or set PELORIN_ONNXRUNTIME_ROOT")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${ONNXRUNTIME_DLL}"
  IMPORTED_IMPLIB "${ONNXRUNTIME_IMPLIB}"
  INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_INCLUDE_DIR}")

# PDF text and page images: Poppler's Qt 6 interface (Qt PDF needs the web engine, which MinGW
# cannot build).
set(PELORIN_POPPLER_ROOT "" CACHE PATH "Folder holding Poppler's include/ and lib/ for Windows")
find_path(POPPLER_QT6_INCLUDE_DIR poppler-qt6.h HINTS "${PELORIN_POPPLER_ROOT}/include/poppler/qt6" NO_CMAKE_FIND_ROOT_PATH)
find_library(POPPLER_QT6_LIBRARY poppler-qt6 HINTS "${PELORIN_POPPLER_ROOT}/lib" NO_CMAKE_FIND_ROOT_PATH)
if(NOT POPPLER_QT6_INCLUDE_DIR OR NOT POPPLER_QT6_LIBRARY)
  message(FATAL_ERROR "Poppler for Windows not found: run scripts/deps --windows or set PELORIN_POPPLER_ROOT")
endif()
add_library(poppler::qt6 UNKNOWN IMPORTED GLOBAL)
set_target_properties(poppler::qt6 PROPERTIES
  IMPORTED_LOCATION "${POPPLER_QT6_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${POPPLER_QT6_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "Qt6::Core;Qt6::Gui")
