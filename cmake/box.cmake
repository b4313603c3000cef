# Reads a box of a page that something checks, found by a mark of its own,
# which the page shows no trace of: in Markdown, an HTML comment line
#
#     <!-- box: NAME -->
#
# right before a fenced block (```), and in a manual page, a comment line
#
#     .\" box: NAME
#
# right before its .EX ... .EE block. The box is the lines of that block,
# each ending in a line feed; a manual page's are as the reader sees them
# (\(aq is ', \- is -, \(dq is ", \e is \), and any other escape, a plain '
# or - (which groff may show as other characters) or a request in the block
# fails, saying where. A page that has no box of that name, or two, fails.
#
#     include(cmake/box.cmake)
#     dateforms_box(OUT PAGE NAME)
#     cmake -DPAGE=README.md -DBOX=NAME -P cmake/box.cmake
#         prints the box on standard output
#
# The page is read as text, not as a CMake list, so lines may hold ; and [.
cmake_policy(VERSION 3.21)

function(dateforms_box out page name)
    file(READ ${page} text)
    set(markdownmark "<!-- box: ${name} -->")
    set(roffmark ".\\\" box: ${name}")
    string(ASCII 1 placeholder)
    set(box "")
    set(state before)
    set(marks 0)
    set(number 0)
    while(NOT text STREQUAL "")
        string(FIND "${text}" "\n" end)
        if(end EQUAL -1)
            set(line "${text}")
            set(text "")
        else()
            string(SUBSTRING "${text}" 0 ${end} line)
            math(EXPR end "${end} + 1")
            string(SUBSTRING "${text}" ${end} -1 text)
        endif()
        math(EXPR number "${number} + 1")
        if(line STREQUAL markdownmark OR line STREQUAL roffmark)
            math(EXPR marks "${marks} + 1")
            if(line STREQUAL markdownmark)
                set(state markdown-mark)
            else()
                set(state roff-mark)
            endif()
        elseif(state STREQUAL "markdown-mark")
            if(NOT line MATCHES "^```")
                message(FATAL_ERROR "${page}:${number}: the mark of the box ${name} is not right before a fenced block (```)")
            endif()
            set(state markdown)
        elseif(state STREQUAL "roff-mark")
            if(NOT line STREQUAL ".EX")
                message(FATAL_ERROR "${page}:${number}: the mark of the box ${name} is not right before .EX")
            endif()
            set(state roff)
        elseif(state STREQUAL "markdown")
            if(line MATCHES "^```")
                set(state after)
            else()
                string(APPEND box "${line}\n")
            endif()
        elseif(state STREQUAL "roff")
            if(line STREQUAL ".EE")
                set(state after)
                continue()
            endif()
            # What is left once the escapes that are read here are taken away
            # (\e first, as in \e- it is a backslash before a plain -).
            set(rest "${line}")
            foreach(escape "\\e" "\\(aq" "\\(dq" "\\-")
                string(REPLACE "${escape}" "" rest "${rest}")
            endforeach()
            if(line MATCHES "^[.']")
                message(FATAL_ERROR "${page}:${number}: the box ${name} holds a request: ${line}")
            elseif(rest MATCHES "\\\\")
                message(FATAL_ERROR "${page}:${number}: the box ${name} holds an escape other than \\(aq, \\-, \\(dq and \\e: ${line}")
            elseif(rest MATCHES "['-]")
                message(FATAL_ERROR "${page}:${number}: the box ${name} holds a plain ' or -, which groff may show as another character (write \\(aq or \\-): ${line}")
            endif()
            string(REPLACE "\\e" "${placeholder}" line "${line}")
            string(REPLACE "\\(aq" "'" line "${line}")
            string(REPLACE "\\(dq" "\"" line "${line}")
            string(REPLACE "\\-" "-" line "${line}")
            string(REPLACE "${placeholder}" "\\" line "${line}")
            string(APPEND box "${line}\n")
        endif()
    endwhile()
    if(marks EQUAL 0)
        message(FATAL_ERROR "${page} has no box marked ${name} (a line \"${markdownmark}\", or \"${roffmark}\" in a manual page, right before it)")
    elseif(marks GREATER 1)
        message(FATAL_ERROR "${page} has ${marks} boxes marked ${name}, not one")
    elseif(NOT state STREQUAL "after")
        message(FATAL_ERROR "${page}: the box ${name} does not end")
    endif()
    set(${out} "${box}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DEFINED PAGE OR NOT DEFINED BOX)
        message(FATAL_ERROR "usage: cmake -DPAGE=PAGE -DBOX=NAME -P cmake/box.cmake")
    endif()
    dateforms_box(box ${PAGE} ${BOX})
    # message() writes to standard error; the box goes to standard output.
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${box}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "could not write to standard output")
    endif()
endif()
