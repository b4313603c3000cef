# Fails when a page names a version of dateforms other than the one being
# built, in a file name such as dateforms_X.Y.Z_amd64.deb: a page writes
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
