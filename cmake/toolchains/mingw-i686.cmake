# Cross-build for Windows (i686) with Debian's mingw-w64 compilers (g++-mingw-w64-i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(XPLUG_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${XPLUG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${XPLUG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${XPLUG_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${XPLUG_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${XPLUG_MINGW_TRIPLE}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${XPLUG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's 32-bit Wine (wine32:i386) runs the tests (scripts/test-windows gives them a prefix and a
# display), where the kernel runs 32-bit programs: scripts/build-windows finds out and sets
# XPLUG_WINE32_RUNS. Without it the Wine tests are not defined at all, since even listing them runs them.
# A Wine missing at configure time is looked for again at the next build (scripts/configure).
set(XPLUG_WINE32_RUNS ON CACHE BOOL "Whether this machine runs the 32-bit Wine")
find_program(XPLUG_WINE32 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(XPLUG_WINE32 AND XPLUG_WINE32_RUNS)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${XPLUG_WINE32})
endif()
