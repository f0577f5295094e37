# A few of Debian's JUCE 7.0.5 sources are built from copies patched at configure time
# (patches/). Configuring fails when a patch no longer applies (another JUCE), so a mend is
# never dropped unnoticed.
find_program(KESTRUNE_PATCH_PROGRAM patch REQUIRED)

set(KESTRUNE_PATCHED_JUCE_DIR "${PROJECT_BINARY_DIR}/juce-patched")

# kestrune_patch_juce_source(<module target> UNIT <unit> FILE <file> PATCH <patch>...)
#
# Builds <module target> from a copy of its unity source <unit> in which <file> is patched
# with each <patch> in turn (both paths below JUCE_MODULES_DIR, each patch written with a/
# and b/ before them; one mend a patch). The copy mirrors the folders from the module down to <file>: every other entry of
# them is a link to Debian's, so the relative includes of the unity source and of the
# patched file find Debian's files, and each header stays one file to the compiler
# (#pragma once) when it is also reached by its ordinary path.
function(kestrune_patch_juce_source target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "UNIT;FILE" "PATCH")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${JUCE_MODULES_DIR}/${ARG_FILE}" "${JUCE_MODULES_DIR}/${ARG_UNIT}")

    # Patched in a scratch folder first; the result replaces the build's copy only when it
    # differs, so a new configure does not rebuild the module.
    get_filename_component(file_dir "${ARG_FILE}" DIRECTORY)
    set(scratch "${PROJECT_BINARY_DIR}/juce-patched-scratch")
    file(REMOVE_RECURSE "${scratch}")
    file(COPY "${JUCE_MODULES_DIR}/${ARG_FILE}" DESTINATION "${scratch}/${file_dir}")
    foreach(patch_name IN LISTS ARG_PATCH)
        set(patch "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/patches/${patch_name}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
        execute_process(
            COMMAND "${KESTRUNE_PATCH_PROGRAM}" --batch --forward --strip=1 --no-backup-if-mismatch --input "${patch}"
            WORKING_DIRECTORY "${scratch}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "The JUCE patch ${patch} does not apply to "
                                "${JUCE_MODULES_DIR}/${ARG_FILE} (is this JUCE 7.0.5?):\n${output}")
        endif()
    endforeach()

    # From the module's folder down to the patched file's: real folders, everything else in
    # them a link.
    string(REPLACE "/" ";" steps "${ARG_FILE}")
    list(POP_FRONT steps folder)
    while(steps)
        list(POP_FRONT steps next)
        file(MAKE_DIRECTORY "${KESTRUNE_PATCHED_JUCE_DIR}/${folder}")
        file(GLOB entries RELATIVE "${JUCE_MODULES_DIR}/${folder}" "${JUCE_MODULES_DIR}/${folder}/*")
        foreach(entry IN LISTS entries)
            set(copy "${KESTRUNE_PATCHED_JUCE_DIR}/${folder}/${entry}")
            if(entry STREQUAL next OR "${folder}/${entry}" STREQUAL ARG_UNIT OR IS_SYMLINK "${copy}")
                continue()
            endif()
            file(REMOVE_RECURSE "${copy}")
            file(CREATE_LINK "${JUCE_MODULES_DIR}/${folder}/${entry}" "${copy}" SYMBOLIC)
        endforeach()
        set(folder "${folder}/${next}")
    endwhile()
    foreach(copy IN ITEMS "${ARG_UNIT}" "${ARG_FILE}")
        if(IS_SYMLINK "${KESTRUNE_PATCHED_JUCE_DIR}/${copy}")
            file(REMOVE "${KESTRUNE_PATCHED_JUCE_DIR}/${copy}")
        endif()
    endforeach()
    file(COPY_FILE "${JUCE_MODULES_DIR}/${ARG_UNIT}" "${KESTRUNE_PATCHED_JUCE_DIR}/${ARG_UNIT}" ONLY_IF_DIFFERENT)
    file(COPY_FILE "${scratch}/${ARG_FILE}" "${KESTRUNE_PATCHED_JUCE_DIR}/${ARG_FILE}" ONLY_IF_DIFFERENT)
    file(REMOVE_RECURSE "${scratch}")

    # The module target lists its unity sources (a plug-in client's: one per format, each
    # compiling only for its own); this one now comes from the copy.
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${JUCE_MODULES_DIR}/${ARG_UNIT}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "${target} does not build ${JUCE_MODULES_DIR}/${ARG_UNIT}")
    endif()
    list(REMOVE_AT sources ${index})
    list(APPEND sources "${KESTRUNE_PATCHED_JUCE_DIR}/${ARG_UNIT}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES ${sources})
endfunction()

# JUCE 7.0.5's VST3 wrapper, mended:
# - damaged-state: it takes its private data off the end of a saved state by a size it reads
#   from the state and does not check, so a damaged state made it read outside the bytes
#   and crash the host, before the plug-in's own check saw them;
# - midi-events: it added each incoming event by a search from the start of the block's
#   buffer, in storage that grew on the audio thread, and passed at most 2048 events back;
# - editor-size: a view that cannot be resized took any size a host set, and had the editor
#   painted over all of it on the host's thread;
# - view-outlives-processor: a view removed after the host had ended the processor wrote
#   into the freed processor;
# - block-sizes: a block longer than the size processing was set up with overran the
#   wrapper's scratch buffers;
# - trigger-pulses: it handed the plug-in only the last point of each parameter's changes
#   in a block, so a trigger turned on and off within one block never reached it.
kestrune_patch_juce_source(juce_audio_plugin_client_VST3
    UNIT juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
    FILE juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    PATCH juce-vst3-wrapper-damaged-state.patch
          juce-vst3-wrapper-midi-events.patch
          juce-vst3-wrapper-editor-size.patch
          juce-vst3-wrapper-view-outlives-processor.patch
          juce-vst3-wrapper-block-sizes.patch
          juce-vst3-wrapper-trigger-pulses.patch)

# JUCE 7.0.5's Linux window runs a timer at the display rate for as long as it exists, to
# paint what is due, even when nothing is: an idle editor woke the process hundreds of
# times a second. The patched window slows that timer down while it has nothing to do.
kestrune_patch_juce_source(juce_gui_basics
    UNIT juce_gui_basics/juce_gui_basics.cpp
    FILE juce_gui_basics/native/juce_linux_Windowing.cpp
    PATCH juce-linux-peer-idle-vblank.patch)
