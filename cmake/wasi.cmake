# Builds dateforms as a WASI program, dateforms.wasm, with the clang of the
# LLVM version that packaging/tables/llvm-version gives, and Debian's WASI C library and
# libc++, optimized by binaryen's wasm-opt (Debian: clang-LLVM, lld-LLVM,
# wasi-libc, libc++-LLVM-dev-wasm32, libc++abi-LLVM-dev-wasm32,
# libclang-rt-LLVM-dev-wasm32 and binaryen, LLVM being that version):
#
#     cmake --workflow --preset wasi
#
# The tests run it under Node's WASI (Debian: nodejs), through
# cmake/wasi-run.mjs. They are programs of this machine, not WASI ones, and
# are built by a build of their own (tests/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../packaging/tables/llvm-version DATEFORMS_LLVM REGEX "^[0-9]+$")
if(NOT DATEFORMS_LLVM MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_DIR}/../packaging/tables/llvm-version gives no LLVM version (one line of digits)")
endif()
set(CMAKE_CXX_COMPILER clang++-${DATEFORMS_LLVM})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Debian's WASI libraries are installed where clang looks for them without a
# sysroot: /usr/include/wasm32-wasi and /usr/lib/wasm32-wasi.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The optimized programs go out without their names section: the module is
# smaller, and a trap still says where it happened in the module.
foreach(config RELEASE MINSIZEREL)
    set(CMAKE_EXE_LINKER_FLAGS_${config}_INIT -Wl,--strip-all)
endforeach()

# Node's WASI, from Debian's nodejs. The node that Debian installs is
# preferred over another one on PATH: DATEFORMS_NODE names another.
find_program(DATEFORMS_NODE node PATHS /usr/bin NO_DEFAULT_PATH)
find_program(DATEFORMS_NODE node)
if(DATEFORMS_NODE)
    # Early node 18s have WASI behind a flag (Debian 12's 18.20 no longer
    # needs it), which newer ones accept too. Node 20's WASI (Debian 13's 20.19, and 20.20) crashes once the
    # program's memory has grown past 32 MiB, in V8's fast calls into node,
    # which are turned off.
    # The command is kept in the cache, where bench/wasi reads it, and is
    # made anew from DATEFORMS_NODE on every configure.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DATEFORMS_NODE} --experimental-wasi-unstable-preview1
        --no-turbo-fast-api-calls --no-warnings ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs
        CACHE STRING "The command that runs a WASI program, named after it (from DATEFORMS_NODE)" FORCE)
endif()
