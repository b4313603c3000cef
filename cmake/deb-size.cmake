# Run by cpack once it has made its packages (CPACK_POST_BUILD_SCRIPTS):
# gives each Debian package the Installed-Size that dpkg-gencontrol gives the
# folder of a package, whatever file system the package was made on. CPack
# counts each folder at the size that its file system reports (4 KiB on ext4,
# some bytes on tmpfs); Debian's tools count each regular file and symbolic
# link at its size in KiB, rounded up, and every other object, the package's
# own top folder among them, at 1 KiB. The package is made again by dpkg-deb,
# owned by root, its files' modes as CPack made them (executables 0755, other
# files 0644) whatever the umask, and its times no later than
# SOURCE_DATE_EPOCH where that is set.
cmake_policy(SET CMP0007 NEW)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    find_program(DPKG_DEB dpkg-deb)
    if(NOT DPKG_DEB)
        message(FATAL_ERROR "dpkg-deb, which counts ${package}'s Installed-Size as Debian does, was not found (Debian: dpkg)")
    endif()
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND ${DPKG_DEB} --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE objects LIST_DIRECTORIES true ${tree}/*)
    set(kib 1)
    foreach(object IN LISTS objects)
        file(RELATIVE_PATH name ${tree} ${object})
        if(name MATCHES "^DEBIAN(/|$)")
            continue()
        elseif(IS_SYMLINK ${object})
            file(READ_SYMLINK ${object} target)
            string(LENGTH "${target}" size)
        elseif(IS_DIRECTORY ${object})
            set(size 1)
        else()
            file(SIZE ${object} size)
        endif()
        math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endforeach()
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    # Extracted, the files took the maker's umask.
    execute_process(COMMAND chmod -R u+rwX,go=rX ${tree} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${package}
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
