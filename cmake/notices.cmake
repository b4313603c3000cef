# Writes the notices of the libraries that a static program has linked into
# it: for each library, the Debian package that it came from, with its source
# package and version, and the full text of its licence, so that the program
# can be passed on with them. It reads Debian's packages with DPKG_QUERY.
#
#     include(cmake/notices.cmake)
#     dateforms_notices(OUTPUT FILE LIBRARIES libc.a libstdc++.a ...)
#
# A library's licence: the GNU C Library's is the LGPL 2.1 (or later); GCC's
# runtime libraries (libstdc++, libgcc) are under the GPL 3 with GCC's
# Runtime Library Exception; any other library's is its package's Debian
# copyright file, which holds the texts of its licences.

function(dateforms_notices)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT" "LIBRARIES")
    set(licences /usr/share/common-licenses)
    set(list "")
    set(texts "")
    set(done "")
    foreach(library IN LISTS arg_LIBRARIES)
        # A library is named as the compiler finds it, or by its path. The
        # compiler prints the name alone when it does not find the library.
        if(IS_ABSOLUTE "${library}")
            set(path "${library}")
            get_filename_component(library "${library}" NAME)
        else()
            set(target)
            if(CMAKE_CXX_COMPILER_TARGET)
                set(target --target=${CMAKE_CXX_COMPILER_TARGET})
            endif()
            execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${target} -print-file-name=${library}
                OUTPUT_VARIABLE path RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(NOT status EQUAL 0 OR NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
                message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${library} (status ${status}: ${path}), whose licence the notices need")
            endif()
        endif()
        file(REAL_PATH "${path}" path)
        execute_process(COMMAND ${DPKG_QUERY} --search ${path}
            OUTPUT_VARIABLE owner RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "no Debian package holds ${path}, whose licence the notices need")
        endif()
        string(REGEX REPLACE "[:,].*" "" package "${owner}")
        execute_process(COMMAND ${DPKG_QUERY} -W
            "-f=\${Version} \${source:Package} \${source:Version}" ${package}
            OUTPUT_VARIABLE versions RESULT_VARIABLE status)
        string(REPLACE " " ";" versions "${versions}")
        list(LENGTH versions fields)
        if(NOT status EQUAL 0 OR NOT fields EQUAL 3)
            message(FATAL_ERROR "dpkg-query gives no version of ${package} (status ${status}: ${versions}), which the notices name")
        endif()
        list(GET versions 0 version)
        list(GET versions 1 source)
        list(GET versions 2 sourceversion)
        set(origin ", from Debian's package ${package} ${version}, built from the source package ${source} ${sourceversion}")
        # The GNU C Library's libc.a is libc6-dev's, or its cross package's
        # (libc6-dev-ARCH-cross); another C library's (wasi-libc's) is not.
        if(library MATCHES "^libc\\.a$" AND package MATCHES "^libc6-dev(-[a-z0-9]+-cross)?$")
            set(what "the GNU C Library, under the GNU LGPL 2.1 or later")
            set(licence LGPL-2.1)
        elseif(library MATCHES "^lib(stdc\\+\\+|gcc|gcc_eh)\\.a$")
            set(what "GCC's runtime library, under the GNU GPL 3 with GCC's Runtime Library Exception")
            set(licence GPL-3+exception)
        else()
            set(what "under the licences of its package's copyright file, below")
            set(licence copyright-of-${package})
        endif()
        string(APPEND list "- ${library}: ${what}${origin}.\n")

        if(licence IN_LIST done)
            continue()
        endif()
        list(APPEND done ${licence})
        if(licence STREQUAL LGPL-2.1)
            file(READ ${licences}/LGPL-2.1 text)
            string(APPEND texts "\n==== The GNU Lesser General Public License, version 2.1\n\n${text}")
        elseif(licence STREQUAL GPL-3+exception)
            file(READ ${licences}/GPL-3 text)
            string(APPEND texts "\n==== The GNU General Public License, version 3\n\n${text}")
            # The exception's text is in the copyright file of GCC's package.
            file(READ /usr/share/doc/${package}/copyright copyright)
            set(last "requirements of the license of GCC.")
            string(LENGTH "${last}" lastlength)
            # From its heading to the first end of its last sentence after it.
            string(FIND "${copyright}" "GCC RUNTIME LIBRARY EXCEPTION" start)
            set(end -1)
            if(NOT start EQUAL -1)
                string(SUBSTRING "${copyright}" ${start} -1 text)
                string(FIND "${text}" "${last}" end)
            endif()
            if(end EQUAL -1)
                message(FATAL_ERROR "no text of GCC's Runtime Library Exception for ${library}")
            endif()
            math(EXPR length "${end} + ${lastlength}")
            string(SUBSTRING "${text}" 0 ${length} text)
            string(APPEND texts "\n==== GCC's Runtime Library Exception, version 3.1\n\n${text}\n")
        else()
            file(READ /usr/share/doc/${package}/copyright text)
            string(APPEND texts "\n==== The copyright file of Debian's package ${package}\n\n${text}")
        endif()
    endforeach()
    file(WRITE ${arg_OUTPUT} "The program in this archive is dateforms ${PROJECT_VERSION}, free software under the MIT
licence (see LICENSE). These libraries are linked into it, and may be passed
on with it under their own licences, whose texts follow:

${list}${texts}")
endfunction()
