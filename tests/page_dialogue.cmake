# The dialogue that a page shows, such as the README's: a box that starts
# with "$ dateforms", followed by what the terminal then shows. Its first line
# is a prompt and the word typed after it; each line that starts with that
# prompt is one such line. The words typed are the input, and what the
# program writes for them is the box without them: each prompt is directly
# followed by the next line, as nothing echoes the word there.
#
#     cmake -DPAGE=README.md -DINPUT=FILE -DEXPECTED=FILE -P page_dialogue.cmake
#         writes the input and the output expected
#     cmake -DPAGE=README.md -DPROGRAM=dateforms [-DEMULATOR=...] -P page_dialogue.cmake
#         runs the program on that input (or the one that DATEFORMS_TEST_PROGRAM
#         names in the environment), and fails unless it writes that output
file(STRINGS ${PAGE} lines)
set(inbox FALSE)
set(shown)
foreach(line IN LISTS lines)
    if(inbox AND line MATCHES "^```")
        break()
    elseif(inbox)
        list(APPEND shown "${line}")
    elseif(line STREQUAL "$ dateforms")
        set(inbox TRUE)
    endif()
endforeach()
if(NOT shown)
    message(FATAL_ERROR "${PAGE} shows no dialogue: no box with \"$ dateforms\"")
endif()
list(GET shown 0 first)
string(FIND "${first}" ": " end REVERSE)
if(end EQUAL -1)
    message(FATAL_ERROR "the dialogue of ${PAGE} does not start with a prompt: ${first}")
endif()
math(EXPR end "${end} + 2")
string(SUBSTRING "${first}" 0 ${end} prompt)
string(LENGTH "${prompt}" promptlength)

set(input "")
set(expected "")
foreach(line IN LISTS shown)
    string(FIND "${line}" "${prompt}" at)
    if(at EQUAL 0)
        string(SUBSTRING "${line}" ${promptlength} -1 word)
        string(APPEND input "${word}\n")
        string(APPEND expected "${prompt}")
    else()
        string(APPEND expected "${line}\n")
    endif()
endforeach()

if(NOT DEFINED INPUT)
    set(INPUT page-dialogue.in)
endif()
file(WRITE ${INPUT} "${input}")
if(DEFINED EXPECTED)
    file(WRITE ${EXPECTED} "${expected}")
endif()
if(DEFINED PROGRAM)
    # As in the tests' harness, another program may be named when they run.
    if(NOT "$ENV{DATEFORMS_TEST_PROGRAM}" STREQUAL "")
        set(PROGRAM "$ENV{DATEFORMS_TEST_PROGRAM}")
    endif()
    execute_process(COMMAND ${EMULATOR} ${PROGRAM}
        INPUT_FILE ${INPUT}
        OUTPUT_VARIABLE output
        ERROR_VARIABLE errors
        RESULT_VARIABLE status
        TIMEOUT 600)
    # An emulator may have its own say on standard error (wine does, when it
    # makes its prefix), which is not the program's.
    if(EMULATOR)
        set(errors "")
    endif()
    if(NOT status STREQUAL "0" OR NOT errors STREQUAL "" OR NOT output STREQUAL expected)
        message(FATAL_ERROR "for the words of the dialogue in ${PAGE}, dateforms ended with status "
            "${status} and wrote:\n${output}\n(on standard error: ${errors})\nnot:\n${expected}")
    endif()
    message(STATUS "dateforms answers the dialogue of ${PAGE} as the page shows")
endif()
