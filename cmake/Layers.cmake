# Our code is built in layers, each a static library that links only the layers below it:
#
#   platform        the operating system (no JUCE)
#   shared          logs, the shared record, the JSON reader           -> platform, JUCE
#   processor       the plug-in's processor and its outputs            -> shared
#   webview         the browser view, one backend per system           -> shared, JUCE
#                   (on Linux also -> webview_channel, which the program kestrune-webview
#                   links too; it needs no JUCE)
#   webbridge       the editor, page protocol and local serving        -> processor, webview
#
# A layer sees only its own headers and those of what it links: it includes them under its
# folder's path ("shared/DiagLog.h"), from an include folder in the build tree that holds
# just that folder. So an include of a higher layer's header does not build.

# kestrune_add_layer(<target> FOLDERS <folder below source/>... [SOURCES ...] [LINKS <target>...])
function(kestrune_add_layer target)
    cmake_parse_arguments(LAYER "" "" "FOLDERS;SOURCES;LINKS" ${ARGN})
    add_library(${target} STATIC ${LAYER_SOURCES})
    kestrune_include_folders(${target} PUBLIC ${LAYER_FOLDERS})
    target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
    # The layers end up in the VST3 module: position-independent, exporting nothing.
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Lets the target include the headers of just these folders below source/, by their paths.
function(kestrune_include_folders target scope)
    set(includeRoot "${PROJECT_BINARY_DIR}/layer-includes/${target}")
    foreach(folder IN ITEMS ${ARGN})
        get_filename_component(parent "${includeRoot}/${folder}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/source/${folder}" "${includeRoot}/${folder}" SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} "${includeRoot}")
endfunction()
