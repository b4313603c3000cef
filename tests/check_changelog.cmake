# Fails when the changelog's newest entry is not for the version being built:
# each version gets an entry of its own.
file(STRINGS ${CHANGELOG} top LIMIT_COUNT 1)
if(NOT top MATCHES "^dateforms \\(([^)]+)\\) ")
    message(FATAL_ERROR "the changelog starts with no entry: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(FATAL_ERROR "the changelog's newest entry is ${CMAKE_MATCH_1}, not ${VERSION}: add an entry for ${VERSION}")
endif()
message(STATUS "the changelog's newest entry is ${VERSION}")
