# The choc library (header-only) for the Windows web view. KESTRUNE_CHOC_DIR names a folder
# that holds choc/gui/choc_WebView.h; without one, the pinned upstream commit is fetched.
set(KESTRUNE_CHOC_DIR "" CACHE PATH "Folder that holds choc/gui/choc_WebView.h (fetched when empty)")
set(KESTRUNE_CHOC_COMMIT a08bfd84494921700703a8433b9d1a304edfafd2)

if(KESTRUNE_CHOC_DIR STREQUAL "")
    include(FetchContent)
    FetchContent_Declare(choc
        GIT_REPOSITORY https://github.com/Tracktion/choc.git
        GIT_TAG ${KESTRUNE_CHOC_COMMIT})
    FetchContent_GetProperties(choc)
    if(NOT choc_POPULATED)
        FetchContent_Populate(choc)
    endif()
    set(KESTRUNE_CHOC_DIR "${choc_SOURCE_DIR}" CACHE PATH "" FORCE)
endif()

if(NOT EXISTS "${KESTRUNE_CHOC_DIR}/choc/gui/choc_WebView.h")
    message(FATAL_ERROR "KESTRUNE_CHOC_DIR (${KESTRUNE_CHOC_DIR}) holds no choc/gui/choc_WebView.h")
endif()
