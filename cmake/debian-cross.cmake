# Cross-builds dateforms with Debian's cross compilers for another Debian
# architecture, named by DATEFORMS_ARCH: arm64, armhf, i386, ppc64el or s390x
# (Debian: g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, g++-i686-linux-gnu,
# g++-powerpc64le-linux-gnu, g++-s390x-linux-gnu).
#
#     cmake -S . -B build-arm64 --toolchain cmake/debian-cross.cmake -DDATEFORMS_ARCH=arm64
#
# CTest runs the tests under qemu-user when it is installed (Debian:
# qemu-user-static; programs that the tests start run under it through
# binfmt_misc, which binfmt-support sets up). On an x86-64 machine the i386
# programs run as they are, with the i386 runtime (Debian: lib32stdc++6).

# try_compile reads this file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DATEFORMS_ARCH)

# Debian's name of the architecture, its GNU triplet, the processor and qemu's name.
set(arches
    "arm64 aarch64-linux-gnu aarch64 aarch64"
    "armhf arm-linux-gnueabihf armv7l arm"
    "i386 i686-linux-gnu i686 i386"
    "ppc64el powerpc64le-linux-gnu ppc64le ppc64le"
    "s390x s390x-linux-gnu s390x s390x")
set(triplet)
foreach(entry IN LISTS arches)
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 arch)
    if(arch STREQUAL "${DATEFORMS_ARCH}")
        list(GET entry 1 triplet)
        list(GET entry 2 processor)
        list(GET entry 3 qemu)
    endif()
endforeach()
if(NOT triplet)
    message(FATAL_ERROR "DATEFORMS_ARCH must be arm64, armhf, i386, ppc64el or s390x, not '${DATEFORMS_ARCH}'")
endif()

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

# An x86-64 machine runs i386 programs itself. Everything else runs under
# qemu-user, told by QEMU_LD_PREFIX where the target's loader is, and by
# LD_LIBRARY_PATH where its libraries are: where the architecture's own C
# library is installed too (Debian's multiarch), the machine's library cache
# names that one, which must not meet the cross loader. The variables reach
# the tests and every program they start.
# Without qemu-user the tests are built and not run.
if(DATEFORMS_ARCH STREQUAL i386 AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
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
