# Cross-builds dateforms with Debian's cross compilers for another Debian
# architecture, named by DATEFORMS_ARCH: one of the table of Linux targets,
# packaging/tables/targets, whose cross compiler is g++-TRIPLET (Debian's package of
# that name).
#
#     cmake -S . -B build-arm64 --toolchain cmake/debian-cross.cmake -DDATEFORMS_ARCH=arm64
#
# CTest runs the tests under qemu-user when it is installed (Debian:
# qemu-user-static; programs that the tests start run under it through
# binfmt_misc, which binfmt-support sets up), unless this machine runs the
# architecture's programs itself, which is found out here (cmake/native.cmake):
# an amd64 machine may run i386 programs, with Debian's lib32stdc++6.

# try_compile reads this file again, in a project of its own, which is told
# what was found out.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DATEFORMS_ARCH DATEFORMS_NATIVE)

# The architecture's row of the table: its GNU triplet, uname's name of the
# processor (the first that the table gives) and qemu-user's name.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
dateforms_target(triplet triplet debian=${DATEFORMS_ARCH})
if(NOT triplet)
    dateforms_target(names debian)
    list(JOIN names ", " names)
    message(FATAL_ERROR "DATEFORMS_ARCH must be one of packaging/tables/targets (${names}), not '${DATEFORMS_ARCH}'")
endif()
dateforms_target(processor uname debian=${DATEFORMS_ARCH})
string(REGEX REPLACE " .*" "" processor "${processor}")
dateforms_target(qemu qemu debian=${DATEFORMS_ARCH})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})

# The target's headers and libraries are Debian's cross ones; programs such
# as strace and valgrind are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Whether this machine runs the programs itself, found out once for each
# configuration.
if(NOT DEFINED DATEFORMS_NATIVE)
    include(${CMAKE_CURRENT_LIST_DIR}/native.cmake)
    dateforms_native(DATEFORMS_NATIVE ${DATEFORMS_ARCH} ${CMAKE_BINARY_DIR}/CMakeFiles/native)
    if(DATEFORMS_NATIVE)
        message(STATUS "This machine runs ${DATEFORMS_ARCH} programs itself")
    else()
        message(STATUS "This machine does not run ${DATEFORMS_ARCH} programs itself")
    endif()
endif()

# Those run natively. Everything else runs under qemu-user, told by
# QEMU_LD_PREFIX where the target's loader is, and by LD_LIBRARY_PATH where
# its libraries are: where the architecture's own C library is installed too
# (Debian's multiarch), the machine's library cache names that one, which
# must not meet the cross loader. The variables reach the tests and every
# program they start.
# Without qemu-user the tests are built and not run.
if(DATEFORMS_NATIVE)
    set(DATEFORMS_TARGET_RUNS_HERE ON)
else()
    find_program(DATEFORMS_QEMU NAMES qemu-${qemu}-static qemu-${qemu})
    if(DATEFORMS_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR env QEMU_LD_PREFIX=/usr/${triplet}
            LD_LIBRARY_PATH=/usr/${triplet}/lib ${DATEFORMS_QEMU})
    endif()
endif()

# A Debian package of such a build is labelled with this architecture. Its
# Depends come from dpkg-shlibdeps, which finds them in that architecture's
# own libraries (Debian's multiarch: libstdc++6:ARCH), not in the cross ones.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DATEFORMS_ARCH})
