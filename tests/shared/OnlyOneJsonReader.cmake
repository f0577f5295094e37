cmake_minimum_required(VERSION 3.22)
# Fails when any of our sources reads JSON with JUCE's reader instead of the one guarded
# reader in source/shared/StrictJson.*: JUCE's recurses without limit on nested texts and
# overflows on long integers.
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.mm")
set(offenders "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" hits REGEX "JSON::(parse|fromString|parseQuotedString)[ (]|JSONParser|JSONUtils::")
    foreach(hit IN LISTS hits)
        string(STRIP "${hit}" hit)
        # Comments may name JUCE's reader.
        if(NOT hit MATCHES "^//")
            list(APPEND offenders "${source}: ${hit}")
        endif()
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "JSON read past the guarded reader (use parseJson or readStrictJson):\n${text}")
endif()
