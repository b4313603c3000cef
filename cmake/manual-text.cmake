# Renders the manual page as plain text, for systems without man: no bold or
# underlining, no escape codes, 78 columns.
execute_process(
    COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u ${PAGE}
    OUTPUT_FILE ${TEXT}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${TEXT})
    message(FATAL_ERROR "groff failed on ${PAGE} (status ${status})")
endif()
