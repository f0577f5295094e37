# JUCE 7.0.5's VST3 wrapper takes its private data off the end of a saved state by a size it
# reads from the state and does not check, so a damaged state makes it read outside the
# bytes and crashes the host, before the plug-in's own check sees them. The VST3 client is
# therefore built from a copy of Debian's juce_audio_plugin_client module with
# patches/juce-vst3-wrapper-damaged-state.patch applied. Configuring fails when the patch no
# longer applies (another JUCE), so the mend is never dropped unnoticed.
find_program(KESTRUNE_PATCH_PROGRAM patch REQUIRED)

set(_kestrune_client_module "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_kestrune_wrapper_patch "${CMAKE_CURRENT_LIST_DIR}/patches/juce-vst3-wrapper-damaged-state.patch")
set(_kestrune_wrapper_source "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(_kestrune_patched_modules "${PROJECT_BINARY_DIR}/juce-patched")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_kestrune_wrapper_patch}" "${_kestrune_client_module}/VST3/juce_VST3_Wrapper.cpp")

# Patched in a scratch copy first; the patched file replaces the build's copy only when it
# differs, so a new configure does not rebuild the module.
set(_kestrune_scratch "${PROJECT_BINARY_DIR}/juce-patched-scratch")
file(REMOVE_RECURSE "${_kestrune_scratch}")
file(COPY "${_kestrune_client_module}" DESTINATION "${_kestrune_scratch}")
execute_process(
    COMMAND "${KESTRUNE_PATCH_PROGRAM}" --batch --forward --strip=1 --no-backup-if-mismatch
            --input "${_kestrune_wrapper_patch}"
    WORKING_DIRECTORY "${_kestrune_scratch}"
    RESULT_VARIABLE _kestrune_patch_result
    OUTPUT_VARIABLE _kestrune_patch_output
    ERROR_VARIABLE _kestrune_patch_output)
if(NOT _kestrune_patch_result EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper patch ${_kestrune_wrapper_patch} does not apply to "
                        "${_kestrune_client_module} (is this JUCE 7.0.5?):\n${_kestrune_patch_output}")
endif()

file(COPY "${_kestrune_client_module}" DESTINATION "${_kestrune_patched_modules}"
     PATTERN "juce_VST3_Wrapper.cpp" EXCLUDE)
file(COPY_FILE "${_kestrune_scratch}/${_kestrune_wrapper_source}"
               "${_kestrune_patched_modules}/${_kestrune_wrapper_source}" ONLY_IF_DIFFERENT)
file(REMOVE_RECURSE "${_kestrune_scratch}")

# The VST3 client target lists every format's source of the module (each compiles only for
# its own format); they now come from the copy, the VST3 one with the patched wrapper.
get_target_property(_kestrune_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
set(_kestrune_vst3_source "${_kestrune_client_module}/juce_audio_plugin_client_VST3.cpp")
list(FIND _kestrune_client_sources "${_kestrune_vst3_source}" _kestrune_index)
if(_kestrune_index EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 does not build ${_kestrune_vst3_source}")
endif()
list(TRANSFORM _kestrune_client_sources REPLACE "^${_kestrune_client_module}/" "${_kestrune_patched_modules}/juce_audio_plugin_client/")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${_kestrune_client_sources})
