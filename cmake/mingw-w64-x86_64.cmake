# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# BRENVIK_MINGW_PREFIX names where the cross-built libraries are installed
# (scripts/windows builds them there); the programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile runs this file again in a project of its own.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRENVIK_MINGW_PREFIX)
if(NOT BRENVIK_MINGW_PREFIX AND DEFINED ENV{BRENVIK_MINGW_PREFIX})
  set(BRENVIK_MINGW_PREFIX "$ENV{BRENVIK_MINGW_PREFIX}")
endif()

# Qt has a prefix of its own inside it.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${BRENVIK_MINGW_PREFIX})
if(BRENVIK_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${BRENVIK_MINGW_PREFIX}/qt6)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the cross-built libraries only, never the host's.
if(BRENVIK_MINGW_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${BRENVIK_MINGW_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Programs carry their C++ runtime and threads, so they run without DLLs
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and the discovery of test cases run under Wine.
find_program(BRENVIK_WINE NAMES wine64 wine)
if(BRENVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BRENVIK_WINE})
endif()
