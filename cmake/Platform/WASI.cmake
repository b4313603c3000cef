# CMake's description of WASI, for the CMake versions that have none of
# their own (Debian 12's 3.25 among them), read through cmake/wasi.cmake; as
# newer ones have it: a program is one module, linked statically.
set(WASI 1)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
