# Reads the table of Linux targets, packaging/targets, by the names of its
# columns, as packaging/table does for the shell: the same columns and rows
# whatever order the columns come in, or whatever columns are added.
#
#     include(cmake/targets.cmake)
#     dateforms_target(OUT COLUMN [COLUMN=VALUE...])
#
# sets OUT to the list of COLUMN's values, one for each row that matches every
# COLUMN=VALUE given, in the table's order. A column that holds a list of
# words (uname, releases) matches a value that is one of its words, and its
# value is those words with a space between them.
#
#     dateforms_target(names debian)                       every Debian name
#     dateforms_target(triplet triplet debian=armhf)      arm-linux-gnueabihf
#     dateforms_target(debs debian releases=bookworm)     those of the release bookworm
#
# DATEFORMS_TARGETS names the table; by default, the one beside this file's
# folder.
# (Its own policies, for a script run with cmake -P too: include() keeps them
# to this file.)
cmake_policy(VERSION 3.21)
if(NOT DEFINED DATEFORMS_TARGETS)
    get_filename_component(DATEFORMS_TARGETS ${CMAKE_CURRENT_LIST_DIR}/../packaging/targets ABSOLUTE)
endif()

function(dateforms_target out want)
    file(STRINGS ${DATEFORMS_TARGETS} lines)
    set(names)
    set(values)
    foreach(line IN LISTS lines)
        if(line MATCHES "^# debian ")
            # The line that names the columns.
            string(REGEX REPLACE "^# *" "" line "${line}")
            string(REGEX REPLACE " *[|] *" ";" names "${line}")
            string(STRIP "${names}" names)
            foreach(name IN ITEMS ${want} ${ARGN})
                string(REGEX REPLACE "=.*" "" name "${name}")
                if(NOT name IN_LIST names)
                    message(FATAL_ERROR "${DATEFORMS_TARGETS} has no column ${name}")
                endif()
            endforeach()
            continue()
        elseif(line MATCHES "^#" OR line MATCHES "^[ ]*$")
            continue()
        endif()
        if(NOT names)
            message(FATAL_ERROR "${DATEFORMS_TARGETS} has a row before the line that names its columns (\"# debian | ...\")")
        endif()
        string(STRIP "${line}" line)
        string(REGEX REPLACE " *[|] *" ";" cells "${line}")
        list(LENGTH cells count)
        list(LENGTH names columns)
        if(NOT count EQUAL columns)
            message(FATAL_ERROR "${DATEFORMS_TARGETS}: a row has ${count} cells, not one for each of the ${columns} columns: ${line}")
        endif()
        set(matches TRUE)
        foreach(condition IN LISTS ARGN)
            string(REGEX REPLACE "=.*" "" name "${condition}")
            string(REGEX REPLACE "^[^=]*=" "" value "${condition}")
            list(FIND names ${name} at)
            list(GET cells ${at} cell)
            string(REPLACE " " ";" words "${cell}")
            if(NOT value IN_LIST words)
                set(matches FALSE)
            endif()
        endforeach()
        if(matches)
            list(FIND names ${want} at)
            list(GET cells ${at} cell)
            list(APPEND values "${cell}")
        endif()
    endforeach()
    if(NOT names)
        message(FATAL_ERROR "${DATEFORMS_TARGETS} has no line that names its columns (\"# debian | ...\")")
    endif()
    set(${out} "${values}" PARENT_SCOPE)
endfunction()
