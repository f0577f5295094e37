# JUCE 7.0.5's VST3 wrapper takes its private data off the end of a saved state by a size it
# reads from the state and does not check, so a damaged state makes it read outside the
# bytes and crashes the host, before the plug-in's own check sees them. The VST3 client is
# therefore built from a patched copy of Debian's wrapper
# (patches/juce-vst3-wrapper-damaged-state.patch). Configuring fails when the patch no
# longer applies (another JUCE), so the mend is never dropped unnoticed.
find_program(KESTRUNE_PATCH_PROGRAM patch REQUIRED)

set(_kestrune_client_module "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_kestrune_wrapper_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-wrapper-damaged-state.patch")
set(_kestrune_wrapper "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(_kestrune_vst3_source "juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set(_kestrune_patched "${PROJECT_BINARY_DIR}/juce-patched")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_kestrune_wrapper_patch}" "${JUCE_MODULES_DIR}/${_kestrune_wrapper}")

# Patched in a scratch folder first; the result replaces the build's copy only when it
# differs, so a new configure does not rebuild the module.
set(_kestrune_scratch "${PROJECT_BINARY_DIR}/juce-patched-scratch")
file(REMOVE_RECURSE "${_kestrune_scratch}")
file(COPY "${JUCE_MODULES_DIR}/${_kestrune_wrapper}" DESTINATION "${_kestrune_scratch}/juce_audio_plugin_client/VST3")
execute_process(
    COMMAND "${KESTRUNE_PATCH_PROGRAM}" --batch --forward --strip=1 --no-backup-if-mismatch
            --input "${_kestrune_wrapper_patch}"
    WORKING_DIRECTORY "${_kestrune_scratch}"
    RESULT_VARIABLE _kestrune_patch_result
    OUTPUT_VARIABLE _kestrune_patch_output
    ERROR_VARIABLE _kestrune_patch_output)
if(NOT _kestrune_patch_result EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper patch ${_kestrune_wrapper_patch} does not apply to "
                        "${JUCE_MODULES_DIR}/${_kestrune_wrapper} (is this JUCE 7.0.5?):\n${_kestrune_patch_output}")
endif()

# The copy holds the two files of the VST3 client; the headers the wrapper includes by
# relative path stay Debian's, reached through a link, so that each is one file to the
# compiler (#pragma once) when the module's own header includes it as well.
if(NOT IS_SYMLINK "${_kestrune_patched}/juce_audio_plugin_client/utility")
    file(REMOVE_RECURSE "${_kestrune_patched}")
    file(MAKE_DIRECTORY "${_kestrune_patched}/juce_audio_plugin_client/VST3")
    file(CREATE_LINK "${_kestrune_client_module}/utility" "${_kestrune_patched}/juce_audio_plugin_client/utility" SYMBOLIC)
endif()
file(COPY_FILE "${JUCE_MODULES_DIR}/${_kestrune_vst3_source}" "${_kestrune_patched}/${_kestrune_vst3_source}" ONLY_IF_DIFFERENT)
file(COPY_FILE "${_kestrune_scratch}/${_kestrune_wrapper}" "${_kestrune_patched}/${_kestrune_wrapper}" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${_kestrune_scratch}")

# The VST3 client target lists every format's source of the module (each compiles only for
# its own format); its VST3 source now comes from the copy.
get_target_property(_kestrune_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND _kestrune_client_sources "${JUCE_MODULES_DIR}/${_kestrune_vst3_source}" _kestrune_index)
if(_kestrune_index EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 does not build ${JUCE_MODULES_DIR}/${_kestrune_vst3_source}")
endif()
list(REMOVE_AT _kestrune_client_sources ${_kestrune_index})
list(APPEND _kestrune_client_sources "${_kestrune_patched}/${_kestrune_vst3_source}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_kestrune_client_sources})
