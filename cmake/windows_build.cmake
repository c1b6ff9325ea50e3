# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake, tested under Wine): the client
# VXFERCL.exe from the same layers as on Linux, the platform layer with its Windows files
# (src/platform/CMakeLists.txt), the zip libraries as DLLs beside it, and the platform tests.
# The reference server stays a Linux program and is not built here.

if(NOT VXFER_WINDOWS_DEPS)
  set(VXFER_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
endif()

add_library(vxfer_warnings INTERFACE)
target_compile_options(vxfer_warnings INTERFACE -Wall -Wextra $<$<BOOL:${VXFER_WERROR}>:-Werror>)

# libgcrypt and libgpg-error from Debian's mingw packages, linked in statically.
find_library(VXFER_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
find_library(VXFER_GPG_ERROR_LIB NAMES libgpg-error.a REQUIRED)
add_library(vxfer_gcrypt INTERFACE)
target_link_libraries(vxfer_gcrypt INTERFACE ${VXFER_GCRYPT_LIB} ${VXFER_GPG_ERROR_LIB} ws2_32)

# zstd, cross-built by scripts/setup-windows: the volume compressor, a DLL beside the executable.
find_path(VXFER_ZSTD_INCLUDE zstd.h PATHS ${VXFER_WINDOWS_DEPS}/include NO_DEFAULT_PATH REQUIRED)
find_library(VXFER_ZSTD_IMPORT NAMES libzstd.dll.a PATHS ${VXFER_WINDOWS_DEPS}/lib
  NO_DEFAULT_PATH REQUIRED)
set(VXFER_ZSTD_DLL ${VXFER_WINDOWS_DEPS}/bin/libzstd.dll)
add_library(vxfer_zstd INTERFACE)
target_include_directories(vxfer_zstd INTERFACE ${VXFER_ZSTD_INCLUDE})
target_link_libraries(vxfer_zstd INTERFACE ${VXFER_ZSTD_IMPORT})

# Executables need no C or C++ runtime DLL of the toolchain beside them.
add_link_options(-static -static-libgcc -static-libstdc++)

# Every file of the program sees the C runtime's thread-safe time functions and 64-bit file
# offsets. What differs from POSIX is the platform layer's own Windows files (*_windows.cc).
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L _FILE_OFFSET_BITS=64)
# The C runtime opens files in text mode unless a call asks otherwise (mingw's binmode.o does
# not change that for this runtime): the platform layer's file functions ask for binary mode,
# and the text files the program writes (log, message file) end their lines with CR LF.

# The zip libraries' C interface (the libraries are loaded at run time).
add_library(izip_api INTERFACE)
target_include_directories(izip_api INTERFACE ${PROJECT_SOURCE_DIR}/ziplibs)
target_compile_definitions(izip_api INTERFACE IZIP_ZIP_LIBRARY_NAME="IZIP_ZIP.DLL"
  IZIP_UNZ_LIBRARY_NAME="IZIP_UNZ.DLL")

include(cmake/vxfer_layers.cmake)
add_subdirectory(src)
vxfer_add_layer_check()

# The zip libraries, IZIP_ZIP.DLL and IZIP_UNZ.DLL, over libzip (cross-built by
# scripts/setup-windows) and Debian's mingw zlib; the client loads them beside itself. Their
# system services have Windows forms (ziplibs/*_windows.cc).
find_path(VXFER_LIBZIP_INCLUDE zip.h PATHS ${VXFER_WINDOWS_DEPS}/include NO_DEFAULT_PATH REQUIRED)
find_library(VXFER_LIBZIP_IMPORT NAMES libzip.dll.a PATHS ${VXFER_WINDOWS_DEPS}/lib
  NO_DEFAULT_PATH REQUIRED)
find_file(VXFER_ZLIB_DLL zlib1.dll PATHS /usr/${VXFER_MINGW_TRIPLE}/lib /usr/${VXFER_MINGW_TRIPLE}/bin
  NO_DEFAULT_PATH REQUIRED)
set(VXFER_ZIPLIBS_DIR ${PROJECT_SOURCE_DIR}/ziplibs)
foreach(kind zip unz)
  string(TOUPPER ${kind} upper)
  add_library(izip_${kind} SHARED ${VXFER_ZIPLIBS_DIR}/izip_${kind}.cc
    ${VXFER_ZIPLIBS_DIR}/izip_common.cc ${VXFER_ZIPLIBS_DIR}/izip_system_windows.cc
    ${VXFER_ZIPLIBS_DIR}/unz_extract.cc ${VXFER_ZIPLIBS_DIR}/unz_folder_windows.cc)
  set_target_properties(izip_${kind} PROPERTIES OUTPUT_NAME IZIP_${upper} PREFIX "" SUFFIX ".DLL")
  target_compile_definitions(izip_${kind} PRIVATE IZIP_BUILDING_LIBRARY)
  target_include_directories(izip_${kind} PRIVATE ${VXFER_LIBZIP_INCLUDE})
  target_link_libraries(izip_${kind} PRIVATE izip_api ${VXFER_LIBZIP_IMPORT} vxfer_warnings)
endforeach()
# The DLLs the program and its libraries need, beside them.
add_custom_target(vxfer_windows_dlls ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VXFER_ZSTD_DLL}
    ${VXFER_WINDOWS_DEPS}/bin/libzip.dll ${VXFER_ZLIB_DLL} ${VXFER_BIN_DIR}
  VERBATIM)

if(VXFER_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's source package of it (googletest), cross-built here.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  file(GLOB VXFER_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/windows/*.cc)
  add_executable(vxfer_windows_tests
    ${VXFER_WINDOWS_TEST_SOURCES}
    # Known answers shared with the Linux build: both builds must give the same bytes.
    ${PROJECT_SOURCE_DIR}/tests/unit/crypto_known_answers_test.cc
    # The zip libraries' Windows forms of the system's services.
    ${VXFER_ZIPLIBS_DIR}/izip_system_windows.cc)
  target_link_libraries(vxfer_windows_tests PRIVATE vxfer_core gtest izip_api vxfer_warnings)
  add_dependencies(vxfer_windows_tests vxfer_windows_dlls)

  # Under Wine, with a private prefix in the build folder and its debug chatter off, in the
  # pt_BR locale (made by scripts/setup-windows): Wine then has the code pages of a Brazilian
  # Windows, console 850 and ANSI 1252, which the tests ask for.
  add_test(NAME vxfer_windows_tests COMMAND vxfer_windows_tests)
  set_tests_properties(vxfer_windows_tests PROPERTIES TIMEOUT 300
    ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;LANG=pt_BR.UTF-8;LC_ALL=pt_BR.UTF-8;VXFER_EXPECTED_CODE_PAGES=850/1252")
endif()
