# Cross-builds dateforms for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix). The tests run under wine when it is installed
# (Debian: wine64):
#
#     cmake --workflow --preset mingw-w64
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw x86_64-w64-mingw32)
# The posix flavour of the compiler has the C++ threads that GoogleTest uses.
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINE64 wine64)
if(WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE64})
    # The tests start wine's server first (tests/CMakeLists.txt).
    get_filename_component(winedir ${WINE64} DIRECTORY)
    find_program(WINESERVER wineserver HINTS ${winedir} NO_DEFAULT_PATH)
    find_program(WINESERVER wineserver)
endif()
