# How every program of ours compiles JUCE: the deliverables (with the plug-in's code), the
# VST3 host test and the benchmark's programs link this, on Linux and on Windows alike.
add_library(kestrune_juce_settings INTERFACE)
target_compile_definitions(kestrune_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(kestrune_juce_settings INTERFACE juce::juce_recommended_config_flags)

if(WIN32)
    # Debian's JUCE takes zlib, libpng and libjpeg from the system; for Windows they come
    # from the cross build of scripts/windows/build-deps.sh (zlib: libz-mingw-w64-dev), and
    # every program that compiles JUCE's graphics module links them.
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(kestrune_juce_settings INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endif()

# What the plug-in declares to hosts besides its name and codes; the benchmark's bare
# plug-in declares the same.
set(KESTRUNE_PLUGIN_TRAITS
    COMPANY_NAME "Orvelle"
    VERSION ${PROJECT_VERSION}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE)
