# Reads the table of Linux targets, packaging/tables/targets, by the names of its
# columns, as packaging/read-table does for the shell: the same columns and rows
# whatever order the columns come in, or whatever columns are added.
#
#     include(cmake/targets.cmake)
#     dateforms_target(OUT COLUMN [COLUMN=VALUE...])
#
# sets OUT to the list of COLUMN's values, one for each row that matches every
# COLUMN=VALUE given, in the table's order. A column that holds a list of
# words (uname, releases, cross) matches a value that is one of its words,
# and its value is those words with a space between them.
#
#     dateforms_target(names debian)                       every Debian name
#     dateforms_target(triplet triplet debian=armhf)      arm-linux-gnueabihf
#     dateforms_target(debs debian releases=trixie)       those of the release trixie
#
# It fails, as packaging/read-table does and in its words, where the table and
# packaging/tables/releases (the releases beside it) refer to what the other lacks:
# a code name that is not a release, an architecture with no release or
# whose cross compiler the base lacks, a release that no architecture has,
# a code name or an architecture given twice; and unless one release is the
# base, the oldest, and one architecture the base's own.
#
# DATEFORMS_TARGETS names the table; by default, the one beside this file's
# folder. It reads the table itself, rather than run packaging/read-table, as a
# build on Windows (MSVC, or MinGW-w64 under CMake) reads it too (the test
# release-table) and has no shell or awk to run that with; the test "tables"
# holds the two readers to the same values and the same faults.
# (Its own policies, for a script run with cmake -P too: include() keeps them
# to this file.)
cmake_policy(VERSION 3.21)
if(NOT DEFINED DATEFORMS_TARGETS)
    get_filename_component(DATEFORMS_TARGETS ${CMAKE_CURRENT_LIST_DIR}/../packaging/tables/targets ABSOLUTE)
endif()

# Reads FILE into PREFIX_names (its columns), PREFIX_rows (how many rows)
# and PREFIX_1, PREFIX_2... (each row's cells).
function(_dateforms_table prefix file)
    file(STRINGS ${file} lines)
    get_filename_component(table ${file} NAME)
    set(header)
    set(names)
    set(rows 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^#")
            set(header "${line}")
            continue()
        elseif(line MATCHES "^[ ]*$")
            continue()
        endif()
        if(NOT names)
            if(NOT header)
                message(FATAL_ERROR "packaging/tables/${table} has a row before the line that names its columns")
            endif()
            string(REGEX REPLACE "^# *" "" header "${header}")
            string(REGEX REPLACE " *[|] *" ";" names "${header}")
            string(STRIP "${names}" names)
        endif()
        string(STRIP "${line}" line)
        string(REGEX REPLACE " *[|] *" ";" cells "${line}")
        list(LENGTH cells count)
        list(LENGTH names columns)
        if(NOT count EQUAL columns)
            list(GET cells 0 first)
            message(FATAL_ERROR "packaging/tables/${table}: row ${first} has ${count} cells, not one for each of the ${columns} columns")
        endif()
        math(EXPR rows "${rows} + 1")
        set(${prefix}_${rows} "${cells}" PARENT_SCOPE)
    endforeach()
    if(rows EQUAL 0)
        message(FATAL_ERROR "packaging/tables/${table} has no rows")
    endif()
    set(${prefix}_names "${names}" PARENT_SCOPE)
    set(${prefix}_rows ${rows} PARENT_SCOPE)
endfunction()

# Sets OUT to the cell of row R of the table read as PREFIX in COLUMN.
macro(_dateforms_cell out prefix row column)
    list(FIND ${prefix}_names ${column} _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "packaging/tables/${prefix} has no column ${column}")
    endif()
    list(GET ${prefix}_${row} ${_at} ${out})
endmacro()

# Sets OUT to the words of the cell TEXT of the row ARCH in COLUMN, which must
# be code names of the list codenames.
macro(_dateforms_codenames out arch column text)
    string(REPLACE " " ";" ${out} "${text}")
    foreach(_word IN LISTS ${out})
        if(NOT _word IN_LIST codenames)
            message(FATAL_ERROR "packaging/tables/targets: row ${arch}, column ${column}: ${_word} is not a code name of packaging/tables/releases")
        endif()
    endforeach()
endmacro()

# The references between the targets and the releases, checked once.
function(_dateforms_check_targets)
    get_filename_component(folder ${DATEFORMS_TARGETS} DIRECTORY)
    _dateforms_table(releases ${folder}/releases)
    _dateforms_table(targets ${DATEFORMS_TARGETS})
    set(codenames)
    set(bases 0)
    set(last)
    foreach(r RANGE 1 ${releases_rows})
        _dateforms_cell(name releases ${r} codename)
        _dateforms_cell(number releases ${r} number)
        if(NOT number MATCHES "^[0-9]+$" OR (last AND NOT number GREATER last))
            message(FATAL_ERROR "packaging/tables/releases: row ${name}, column number: ${number} is not a number above the row before's (the oldest release comes first)")
        endif()
        set(last ${number})
        if(name IN_LIST codenames)
            message(FATAL_ERROR "packaging/tables/releases: row ${name}, column codename: a row before has it")
        endif()
        list(APPEND codenames ${name})
        _dateforms_cell(isbase releases ${r} base)
        if(isbase STREQUAL yes)
            math(EXPR bases "${bases} + 1")
            set(base ${name})
            set(first ${r})
        endif()
    endforeach()
    if(NOT bases EQUAL 1)
        message(FATAL_ERROR "packaging/tables/releases: ${bases} rows have base yes, where one release is the base")
    endif()
    if(NOT first EQUAL 1)
        message(FATAL_ERROR "packaging/tables/releases: row ${base}, column base: the base is the oldest release, the first row, as the packages made on it install on it and newer releases alone")
    endif()
    set(had)
    set(own 0)
    set(arches)
    foreach(r RANGE 1 ${targets_rows})
        _dateforms_cell(arch targets ${r} debian)
        if(arch IN_LIST arches)
            message(FATAL_ERROR "packaging/tables/targets: row ${arch}, column debian: a row before has it")
        endif()
        list(APPEND arches ${arch})
        _dateforms_cell(list targets ${r} releases)
        if(list STREQUAL "" OR list STREQUAL "-")
            message(FATAL_ERROR "packaging/tables/targets: row ${arch}, column releases: no release has it")
        endif()
        _dateforms_codenames(words ${arch} releases "${list}")
        list(APPEND had ${words})
        _dateforms_cell(list targets ${r} cross)
        if(list STREQUAL "-")
            math(EXPR own "${own} + 1")
            continue()
        endif()
        _dateforms_codenames(words ${arch} cross "${list}")
        if(NOT base IN_LIST words)
            _dateforms_cell(triplet targets ${r} triplet)
            message(FATAL_ERROR "packaging/tables/targets: row ${arch}, column cross: the base, ${base}, has no g++-${triplet} to build it with (${list} has): move the base first")
        endif()
    endforeach()
    if(NOT own EQUAL 1)
        message(FATAL_ERROR "packaging/tables/targets: ${own} rows have cross -, where one architecture is the base's own")
    endif()
    foreach(name IN LISTS codenames)
        if(NOT name IN_LIST had)
            message(FATAL_ERROR "packaging/tables/releases: row ${name}: no row of packaging/tables/targets names it in its releases column")
        endif()
    endforeach()
endfunction()

function(dateforms_target out want)
    get_property(checked GLOBAL PROPERTY dateforms_targets_checked)
    if(NOT checked STREQUAL DATEFORMS_TARGETS)
        _dateforms_check_targets()
        set_property(GLOBAL PROPERTY dateforms_targets_checked ${DATEFORMS_TARGETS})
    endif()
    _dateforms_table(targets ${DATEFORMS_TARGETS})
    set(values)
    foreach(r RANGE 1 ${targets_rows})
        set(matches TRUE)
        foreach(condition IN LISTS ARGN)
            string(REGEX REPLACE "=.*" "" name "${condition}")
            string(REGEX REPLACE "^[^=]*=" "" value "${condition}")
            _dateforms_cell(cell targets ${r} ${name})
            string(REPLACE " " ";" words "${cell}")
            if(NOT value IN_LIST words)
                set(matches FALSE)
            endif()
        endforeach()
        _dateforms_cell(cell targets ${r} ${want})
        if(matches)
            list(APPEND values "${cell}")
        endif()
    endforeach()
    set(${out} "${values}" PARENT_SCOPE)
endfunction()

# Run as a script, it reads the table, and fails as above on a fault; given
# COLUMN, it prints that column's values, a line each, of the rows that
# match WHERE (COLUMN=VALUE...), as packaging/read-table prints them (the test
# "tables" compares the two):
#     cmake [-DDATEFORMS_TARGETS=TABLE] [-DCOLUMN=COLUMN [-DWHERE=COLUMN=VALUE]] -P cmake/targets.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED COLUMN)
        dateforms_target(names debian)
        return()
    endif()
    dateforms_target(values ${COLUMN} ${WHERE})
    list(JOIN values "\n" text)
    if(values)
        string(APPEND text "\n")
    endif()
    # message() writes to standard error; the values go to standard output.
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${text}")
endif()
