# Cross build for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, which
# C++ threads need). Programs and modules link the compiler's own runtime statically, so they
# need no MinGW DLL beside them.
#
# KESTRUNE_WINDOWS_DEPS_DIR: prefix of the libraries cross-built by
# scripts/windows/build-deps.sh (libpng, libjpeg, GoogleTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRUNE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRUNE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRUNE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRUNE_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRUNE_WINDOWS_DEPS_DIR)
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRUNE_MINGW_TRIPLE} ${KESTRUNE_WINDOWS_DEPS_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Build tools' packages (JUCE's CMake support) live on the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Static libraries only (zlib also comes as a DLL).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Debian's JUCE installs its CMake support under the build machine's library folder.
if(NOT JUCE_DIR)
    file(GLOB KESTRUNE_JUCE_CONFIGS /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake)
    if(KESTRUNE_JUCE_CONFIGS)
        list(GET KESTRUNE_JUCE_CONFIGS 0 KESTRUNE_JUCE_CONFIG)
        get_filename_component(JUCE_DIR "${KESTRUNE_JUCE_CONFIG}" DIRECTORY)
    endif()
endif()
