# Cross-compile for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads)
# and run what we build under Wine. Used by the `windows` preset and by
# scripts/windows-deps for the libraries it builds into its prefix.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
# The -posix compilers give std::thread and std::mutex; the -win32 ones do not.
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

# The libraries that scripts/windows-deps builds. A cache entry, so that a build
# can point at a prefix elsewhere; try_compile projects inherit it.
set(VELTO_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix"
    CACHE PATH "Prefix holding the Windows builds of velto's dependencies")
get_filename_component(VELTO_WINDOWS_PREFIX "${VELTO_WINDOWS_PREFIX}" ABSOLUTE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_WINDOWS_PREFIX)

# Headers, libraries and package files come only from the MinGW sysroot and
# our prefix: one from the host's /usr would compile and then fail at link
# time or, worse, at run time. Programs (perl, python, pkg-config) are the
# host's.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} "${VELTO_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config would otherwise hand out the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VELTO_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Tests and test discovery run the .exe through Wine, in a Wine prefix of the
# build tree's own so that nothing lands in the user's ~/.wine. Wine's debug
# channels and its offers to install Mono and Gecko would only add noise.
get_filename_component(_wine_prefix "${CMAKE_CURRENT_LIST_DIR}/../build/wine" ABSOLUTE)
find_program(VELTO_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all "WINEPREFIX=${_wine_prefix}" "WINEDLLOVERRIDES=mscoree,mshtml="
    ${VELTO_WINE})
