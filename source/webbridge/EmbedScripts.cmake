# Turns each page script into a NUL-terminated char array of the program, so that the
# scripts stay plain .js files in the source tree. Run with cmake -P:
#   -DOUTPUT_HEADER=... -DOUTPUT_SOURCE=... -DSCRIPT_FILES=a.js;b.js
# Each array is named after its file: "scale-watcher.js" gives kestrune::pagescripts::scaleWatcher.
# One final line end of a file is not part of its text.

set(declarations "")
set(definitions "")
foreach(scriptFile IN LISTS SCRIPT_FILES)
    get_filename_component(baseName "${scriptFile}" NAME_WE)
    string(REGEX MATCHALL "-[a-z]" dashedLetters "${baseName}")
    set(identifier "${baseName}")
    foreach(dashed IN LISTS dashedLetters)
        string(SUBSTRING "${dashed}" 1 1 letter)
        string(TOUPPER "${letter}" upper)
        string(REPLACE "${dashed}" "${upper}" identifier "${identifier}")
    endforeach()

    file(READ "${scriptFile}" hex HEX)
    string(REGEX REPLACE "(0d)?0a$" "" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")

    string(APPEND declarations "extern const char ${identifier}[];\n")
    string(APPEND definitions "const char ${identifier}[] = { ${bytes} '\\0' };\n")
endforeach()

file(WRITE "${OUTPUT_HEADER}.tmp"
    "// Generated from source/webbridge/scripts by EmbedScripts.cmake.\n#pragma once\n\nnamespace kestrune::pagescripts\n{\n${declarations}} // namespace kestrune::pagescripts\n")
file(WRITE "${OUTPUT_SOURCE}.tmp"
    "// Generated from source/webbridge/scripts by EmbedScripts.cmake.\n#include \"PageScriptTexts.h\"\n\nnamespace kestrune::pagescripts\n{\n${definitions}} // namespace kestrune::pagescripts\n")
file(COPY_FILE "${OUTPUT_HEADER}.tmp" "${OUTPUT_HEADER}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUTPUT_SOURCE}.tmp" "${OUTPUT_SOURCE}" ONLY_IF_DIFFERENT)
