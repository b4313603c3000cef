# Renders the manual page and fails on any warning from groff or on a page
# that leaves out what a user needs to know.
execute_process(
    COMMAND ${GROFF} -man -Tutf8 -ww ${PAGE}
    OUTPUT_VARIABLE rendered
    ERROR_VARIABLE warnings
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff failed on ${PAGE} (status ${status}):\n${warnings}")
endif()
# Bold and underlined text comes out with backspaces; drop them before looking.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" rendered "${rendered}")
foreach(needed "NAME" "SYNOPSIS" "DESCRIPTION" "EXIT STATUS" "EXAMPLES" "quit"
        "European" "American" "full way" "write error" "read error" "out of memory" "Ctrl-D"
        "SEE ALSO" "rlwrap")
    string(FIND "${rendered}" "${needed}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual page does not mention \"${needed}\"")
    endif()
endforeach()
