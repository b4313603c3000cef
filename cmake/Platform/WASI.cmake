# CMake's description of WASI, for the CMake versions that have none of
# their own (Debian 12's 3.25 among them), read through cmake/wasi.cmake:
# a program is one module, linked statically, named NAME.wasm.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
