# The web page, from the WASI build: its target web makes the folder
# BUILD/web, static files that run dateforms in a terminal in a browser.
#
#     cmake --preset wasi && cmake --build build-wasi --target web
#
# The page's JavaScript parts (web/package.json, with the exact versions and
# hashes of web/package-lock.json) are installed by npm ci into
# BUILD/web-npm, which needs npm and its registry. Binaryen's wasm-opt
# (Debian: binaryen) makes the page's wasm from the program with Asyncify,
# so that the program's blocking reads can wait for typed lines
# (web/program.mjs says how).

# The page's Asyncify keeps the program's unwound stack in room of the
# program's own (src/main.cpp), whose address the module exports, page or no
# page, so that dateforms.wasm is one module. The linker exports a variable
# as a global; an exported function would be wrapped in a call of the
# program's constructors.
target_link_options(dateforms PRIVATE LINKER:--export=dateforms_asyncify_data)

find_program(DATEFORMS_NPM npm)
find_program(DATEFORMS_WASM_OPT wasm-opt)
find_program(DPKG_QUERY dpkg-query)
if(NOT DATEFORMS_NODE OR NOT DATEFORMS_NPM OR NOT DATEFORMS_WASM_OPT OR NOT DPKG_QUERY)
    message(STATUS "The web page needs node, npm, wasm-opt and dpkg-query: its target web is left out")
    return()
endif()

set(web ${CMAKE_BINARY_DIR}/web)
set(npm ${CMAKE_BINARY_DIR}/web-npm)
set(source ${CMAKE_SOURCE_DIR}/web)

# The notices of the libraries linked into the program, from Debian's packages.
include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} --target=${CMAKE_CXX_COMPILER_TARGET}
        -print-libgcc-file-name
    OUTPUT_VARIABLE builtins RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT EXISTS "${builtins}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find its builtins library (status ${status}: ${builtins}), whose licence the notices need")
endif()
dateforms_notices(OUTPUT ${npm}/libraries.txt
    LIBRARIES libc.a libc++.a libc++abi.a ${builtins})

add_custom_command(OUTPUT ${npm}/node_modules/.package-lock.json
    COMMAND ${CMAKE_COMMAND} -E copy ${source}/package.json ${source}/package-lock.json
            ${source}/.npmrc ${npm}
    # No package runs a script of its own at install.
    COMMAND ${DATEFORMS_NPM} ci --no-audit --no-fund --ignore-scripts
    WORKING_DIRECTORY ${npm}
    DEPENDS ${source}/package.json ${source}/package-lock.json ${source}/.npmrc
    COMMENT "Installing the web page's JavaScript parts with npm ci")

# Asyncify is told that fd_read is the one import that waits; the names
# section goes, as in the program.
add_custom_command(OUTPUT ${web}/dateforms.wasm
    COMMAND ${CMAKE_COMMAND} -E make_directory ${web}
    COMMAND ${DATEFORMS_WASM_OPT} -O2 --asyncify
            --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read --strip-debug
            $<TARGET_FILE:dateforms> -o ${web}/dateforms.wasm
    DEPENDS dateforms
    COMMENT "Making the page's dateforms.wasm with Asyncify")

# With the page, the notices that the WASI program carries: the page's part on
# it (packaging/release adds them to the module).
file(STRINGS ${source}/files pagefiles REGEX "^[^#]")
list(REMOVE_ITEM pagefiles dateforms.wasm)
list(TRANSFORM pagefiles PREPEND ${web}/ OUTPUT_VARIABLE made)
add_custom_command(OUTPUT ${made} ${CMAKE_BINARY_DIR}/wasi-notices
    COMMAND ${DATEFORMS_NODE} ${source}/build.mjs ${source} ${npm}/node_modules
            ${CMAKE_SOURCE_DIR}/LICENSE ${npm}/libraries.txt ${web} ${CMAKE_BINARY_DIR}/wasi-notices
    DEPENDS ${source}/build.mjs ${source}/files ${source}/index.html ${source}/page.mjs
            ${source}/discipline.mjs ${source}/terminal.mjs ${source}/program.mjs
            ${CMAKE_SOURCE_DIR}/LICENSE ${npm}/libraries.txt
            ${npm}/node_modules/.package-lock.json ${web}/dateforms.wasm
    COMMENT "Making the web page in ${web}")
add_custom_target(web DEPENDS ${made} ${web}/dateforms.wasm ${CMAKE_BINARY_DIR}/wasi-notices)
