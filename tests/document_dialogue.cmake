# The dialogue that a document shows, such as the README or the manual page
# (not the web page): its box marked "dialogue" (cmake/box.cmake says how),
# which shows what the terminal shows, after a first line "$ dateforms" where
# the document gives the command. Its first line is then a prompt and the word
# typed after it; each line that starts with that prompt is one such line. The
# words typed are the input, and what the program writes for them is the box
# without them: each prompt is directly followed by the next line, as nothing
# echoes the word there. A manual page also gives the prompt in quotes where
# it describes it, as the dialogue shows it.
#
#     cmake -DPAGE=README.md -DINPUT=FILE -DEXPECTED=FILE -P document_dialogue.cmake
#         writes the input and the output expected
#     cmake -DPAGE=README.md -DPROGRAM=dateforms [-DEMULATOR=...] -P document_dialogue.cmake
#         runs the program on that input (or the one that DATEFORMS_TEST_PROGRAM
#         names in the environment), and fails unless it writes that output
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/box.cmake)
dateforms_box(shown ${PAGE} dialogue)
if(shown MATCHES "^\\$ dateforms\n")
    string(SUBSTRING "${shown}" 12 -1 shown)
endif()
string(FIND "${shown}" "\n" end)
if(end EQUAL -1)
    message(FATAL_ERROR "the dialogue of ${PAGE} is empty")
endif()
string(SUBSTRING "${shown}" 0 ${end} first)
string(FIND "${first}" ": " end REVERSE)
if(end EQUAL -1)
    message(FATAL_ERROR "the dialogue of ${PAGE} does not start with a prompt: ${first}")
endif()
math(EXPR end "${end} + 2")
string(SUBSTRING "${first}" 0 ${end} prompt)
string(LENGTH "${prompt}" promptlength)

# The page is read line by line as text, not as a CMake list, so that the
# lines may hold ; and [.
set(input "")
set(expected "")
while(NOT shown STREQUAL "")
    string(FIND "${shown}" "\n" end)
    string(SUBSTRING "${shown}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${shown}" ${end} -1 shown)
    string(FIND "${line}" "${prompt}" at)
    if(at EQUAL 0)
        string(SUBSTRING "${line}" ${promptlength} -1 word)
        string(APPEND input "${word}\n")
        string(APPEND expected "${prompt}")
    else()
        string(APPEND expected "${line}\n")
    endif()
endwhile()

file(STRINGS ${PAGE} head LIMIT_COUNT 1)
if(head MATCHES "^[.]TH ")
    # As the manual page writes it: ' as \(aq, - as \-, \ as \e.
    string(REPLACE "\\" "\\e" written "${prompt}")
    string(REPLACE "'" "\\(aq" written "${written}")
    string(REPLACE "-" "\\-" written "${written}")
    file(READ ${PAGE} page)
    string(FIND "${page}" "\"${written}\"" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PAGE} does not give the prompt of its dialogue in quotes, as \"${written}\"")
    endif()
endif()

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
        RESULT_VARIABLE status)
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
