# Fails when a page names a version of dateforms other than the one being
# built, or asks for another CMake than the build or its presets need. A
# version of dateforms is named in a file name such as dateforms_X.Y.Z_amd64.deb: a page writes
# VERSION there, or the version itself, kept up to date.
foreach(page IN LISTS PAGES)
    file(READ ${page} text)
    string(REGEX MATCHALL "dateforms[-_ (]+[0-9]+\\.[0-9]+\\.[0-9]+" named "${text}")
    foreach(name IN LISTS named)
        string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+$" version "${name}")
        if(NOT version STREQUAL VERSION)
            message(SEND_ERROR "${page} names ${name}, not version ${VERSION}: write VERSION or ${VERSION}")
        endif()
    endforeach()
endforeach()

# Every CMake that a page asks for, "CMake X.Y or newer", is the one that the
# build needs (CMakeLists.txt's cmake_minimum_required), or the one that its
# presets need (CMakePresets.json's cmakeMinimumRequired).
file(READ ${PRESETS} presets)
string(JSON major GET "${presets}" cmakeMinimumRequired major)
string(JSON minor GET "${presets}" cmakeMinimumRequired minor)
foreach(page IN LISTS PAGES)
    file(READ ${page} text)
    string(REGEX MATCHALL "CMake[ \n]+[0-9]+\\.[0-9]+ or newer" named "${text}")
    foreach(name IN LISTS named)
        string(REGEX MATCH "[0-9]+\\.[0-9]+" version "${name}")
        if(NOT version VERSION_EQUAL CMAKE_MINIMUM AND NOT version VERSION_EQUAL ${major}.${minor})
            message(SEND_ERROR "${page} asks for CMake ${version}, where the build needs ${CMAKE_MINIMUM} and its presets ${major}.${minor}")
        endif()
    endforeach()
endforeach()
