# Every build tree compiles through ccache when it is installed. Results are shared between
# checkouts in different folders: paths below the checkout are made relative, the working
# folder stays out of the key, and JUCE's __DATE__/__TIME__ (its compilation date) do not
# defeat it.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(kestruneCompilerLauncher "${CMAKE_COMMAND}" -E env
        CCACHE_SLOPPINESS=time_macros "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
        "${CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${kestruneCompilerLauncher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${kestruneCompilerLauncher})
endif()
