# Finds out whether this machine runs the programs of a Debian architecture
# of packaging/tables/targets itself, not through an emulator: it builds a tiny
# static program of that architecture with its cross compiler (g++-TRIPLET)
# and runs it. An amd64 machine may or may not run i386 programs: some
# virtual machines and kernels run no 32-bit code (Linux can turn it off at
# boot, ia32_emulation=false). A program that binfmt_misc gives to qemu-user
# does not count: the program is started with QEMU_VERSION in its
# environment, which makes qemu-user print its version instead of running
# it (as Debian's arch-test finds it out).
#
#     include(cmake/native.cmake)
#     dateforms_native(OUT ARCH FOLDER)   sets OUT to TRUE or FALSE, building
#                                         the program in FOLDER
#     cmake -DARCH=ARCH -P cmake/native.cmake
#                                         prints "native" or "not native"
cmake_policy(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

function(dateforms_native out arch folder)
    dateforms_target(triplet triplet debian=${arch})
    if(NOT triplet)
        message(FATAL_ERROR "${arch} is no architecture of packaging/tables/targets")
    endif()
    file(MAKE_DIRECTORY ${folder})
    file(WRITE ${folder}/native.cpp
        "#include <unistd.h>\nint main() { return write(1, \"native\", 6) == 6 ? 0 : 1; }\n")
    execute_process(COMMAND ${triplet}-g++ -static -o ${folder}/native ${folder}/native.cpp
        RESULT_VARIABLE built OUTPUT_QUIET ERROR_VARIABLE why)
    if(NOT built EQUAL 0)
        message(FATAL_ERROR "${triplet}-g++ cannot build a static program for ${arch}: ${built} ${why}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env QEMU_VERSION=1 ${folder}/native
        RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_QUIET)
    if(status EQUAL 0 AND said STREQUAL "native")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT ARCH)
        message(FATAL_ERROR "usage: cmake -DARCH=ARCH -P cmake/native.cmake")
    endif()
    string(RANDOM LENGTH 12 name)
    set(folder $ENV{TMPDIR})
    if(NOT folder)
        set(folder /tmp)
    endif()
    set(folder ${folder}/dateforms-native-${name})
    dateforms_native(native ${ARCH} ${folder})
    file(REMOVE_RECURSE ${folder})
    if(native)
        set(text "native\n")
    else()
        set(text "not native\n")
    endif()
    # message() writes to standard error; the answer goes to standard output.
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${text}")
endif()
