# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake, tested under Wine).
# The platform layer's Windows files (*_windows.cc) take the place of the POSIX ones; the
# reference server stays a Linux program and is not built here.

if(NOT VXFER_WINDOWS_DEPS)
  set(VXFER_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
endif()

# Warnings as errors is the project's own choice, as in the Linux build.
add_library(vxfer_warnings INTERFACE)
target_compile_options(vxfer_warnings INTERFACE -Wall -Wextra -Werror)

# libgcrypt and libgpg-error from Debian's mingw packages, linked in statically; the executable
# needs no C or C++ runtime DLL of the toolchain either.
find_library(VXFER_GCRYPT_LIB NAMES libgcrypt.a REQUIRED)
find_library(VXFER_GPG_ERROR_LIB NAMES libgpg-error.a REQUIRED)
add_library(vxfer_gcrypt INTERFACE)
target_link_libraries(vxfer_gcrypt INTERFACE ${VXFER_GCRYPT_LIB} ${VXFER_GPG_ERROR_LIB} ws2_32)

add_library(vxfer_static_runtime INTERFACE)
target_link_options(vxfer_static_runtime INTERFACE -static -static-libgcc -static-libstdc++)

# The platform layer of the Windows program.
file(GLOB VXFER_WINDOWS_PLATFORM_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/platform/*_windows.cc)
add_library(vxfer_platform_windows STATIC ${VXFER_WINDOWS_PLATFORM_SOURCES})
target_include_directories(vxfer_platform_windows PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(vxfer_platform_windows PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0601)
target_link_libraries(vxfer_platform_windows
  PUBLIC vxfer_gcrypt bcrypt advapi32 ws2_32
  PRIVATE vxfer_warnings)

if(VXFER_BUILD_TESTS)
  enable_testing()
  # GoogleTest from Debian's source package of it (googletest), cross-built here.
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  file(GLOB VXFER_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/windows/*.cc)
  add_executable(vxfer_windows_tests
    ${VXFER_WINDOWS_TEST_SOURCES}
    # Known answers shared with the Linux build: both builds must give the same bytes.
    ${PROJECT_SOURCE_DIR}/tests/unit/crypto_known_answers_test.cc)
  target_link_libraries(vxfer_windows_tests PRIVATE vxfer_platform_windows gtest
    vxfer_static_runtime vxfer_warnings)

  # Under Wine, with a private prefix in the build folder and its debug chatter off.
  add_test(NAME vxfer_windows_tests COMMAND vxfer_windows_tests)
  set_tests_properties(vxfer_windows_tests PROPERTIES TIMEOUT 300
    ENVIRONMENT "WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
endif()
