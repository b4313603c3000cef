# Reads the newest entry of the changelog, packaging/texts/changelog, the one place
# where the version and the date of its release are written: the build, the
# manual page, the packages, the release notes and the release take them from
# here, and every script that needs one asks this file for it.
#
#     include(cmake/changelog.cmake)
#         sets DATEFORMS_VERSION (X.Y.Z), DATEFORMS_DATE (YYYY-MM-DD) and
#         DATEFORMS_NEWS (the release notes: a heading and the entry's changes)
#     cmake [-DCHANGELOG=FILE] [-DPRINT=version|date|news] -P cmake/changelog.cmake
#         prints the version (or the date, or the release notes) on standard
#         output, and fails, saying why, on a changelog that it cannot read
#
# CHANGELOG names another changelog than packaging/texts/changelog: a file, such as
# one written by `git show HEAD:packaging/texts/changelog >FILE` (CMake reads a pipe
# as empty).
cmake_policy(VERSION 3.21)
if(NOT DEFINED CHANGELOG)
    get_filename_component(CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../packaging/texts/changelog ABSOLUTE)
endif()
if(NOT CMAKE_SCRIPT_MODE_FILE)
    # Editing the changelog configures the build again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CHANGELOG})
endif()

file(READ ${CHANGELOG} changelog)
string(FIND "${changelog}" "\n -- " trailer)
if(trailer EQUAL -1)
    message(FATAL_ERROR "the newest entry of ${CHANGELOG} has no trailer line \" -- NAME  DATE\"")
endif()
string(SUBSTRING "${changelog}" 0 ${trailer} newest)
string(SUBSTRING "${changelog}" ${trailer} -1 trailer)
if(NOT newest MATCHES "^dateforms \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) [^\n]*\n+(.*[^\n])")
    message(FATAL_ERROR "${CHANGELOG} does not start with an entry \"dateforms (X.Y.Z) ...\"")
endif()
set(DATEFORMS_VERSION ${CMAKE_MATCH_1})
# The release notes: the changes of that entry, as plain text.
set(changes "${CMAKE_MATCH_2}")
if(NOT trailer MATCHES "^\n -- [^\n]*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    message(FATAL_ERROR "the newest entry of ${CHANGELOG} has no trailer line with its date")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month EQUAL -1)
    message(FATAL_ERROR "the newest entry of ${CHANGELOG} is dated in a month named ${CMAKE_MATCH_2}")
endif()
math(EXPR month "${month} + 1")
foreach(number day month)
    if(${number} LESS 10)
        set(${number} 0${${number}})
    endif()
endforeach()
set(DATEFORMS_DATE ${year}-${month}-${day})
set(DATEFORMS_NEWS "dateforms ${DATEFORMS_VERSION}, ${DATEFORMS_DATE}\n\n${changes}\n")

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED PRINT OR PRINT STREQUAL version)
        set(text "${DATEFORMS_VERSION}\n")
    elseif(PRINT STREQUAL date)
        set(text "${DATEFORMS_DATE}\n")
    elseif(PRINT STREQUAL news)
        set(text "${DATEFORMS_NEWS}")
    else()
        message(FATAL_ERROR "PRINT is version, date or news, not ${PRINT}")
    endif()
    # message() writes to standard error; the text goes to standard output.
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${text}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not write to standard output")
    endif()
endif()
