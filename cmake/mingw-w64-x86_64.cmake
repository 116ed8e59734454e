# CMake toolchain file for 64-bit Windows programs built on Debian with mingw-w64.
#
#   prefix=$(scripts/build-ffmpeg-windows.sh)
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DREEL_FFMPEG_WINDOWS_PREFIX="$prefix"
#
# Uses the posix-threads variant of the compilers (x86_64-w64-mingw32-gcc-posix and
# g++-posix): the win32 variant has no std::thread. pkg-config and find_library look only in
# the static FFmpeg (and zimg) that scripts/build-ffmpeg-windows.sh built and in the mingw-w64
# runtime, never in the host's libraries. Programs link libgcc, libstdc++ and winpthread
# statically, so a .exe imports only DLLs that come with Windows.
#
# The FFmpeg prefix is, in this order: the CMake variable REEL_FFMPEG_WINDOWS_PREFIX, the
# environment variable of that name, or the last prefix the script built or found (the
# `current` link in its cache, ${XDG_CACHE_HOME:-$HOME/.cache}/reelport/ffmpeg-windows).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(REEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${REEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${REEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${REEL_MINGW_TRIPLE}-windres)

# --- The FFmpeg prefix --------------------------------------------------------------------
if(NOT REEL_FFMPEG_WINDOWS_PREFIX AND DEFINED ENV{REEL_FFMPEG_WINDOWS_PREFIX})
  set(REEL_FFMPEG_WINDOWS_PREFIX "$ENV{REEL_FFMPEG_WINDOWS_PREFIX}")
endif()
if(NOT REEL_FFMPEG_WINDOWS_PREFIX)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_reel_cache "$ENV{XDG_CACHE_HOME}")
  else()
    set(_reel_cache "$ENV{HOME}/.cache")
  endif()
  set(_reel_current "${_reel_cache}/reelport/ffmpeg-windows/current")
  if(EXISTS "${_reel_current}/lib/pkgconfig")
    # Resolved once, so that a later run of the script does not move this build's FFmpeg.
    get_filename_component(REEL_FFMPEG_WINDOWS_PREFIX "${_reel_current}" REALPATH)
  endif()
endif()
if(REEL_FFMPEG_WINDOWS_PREFIX)
  if(NOT EXISTS "${REEL_FFMPEG_WINDOWS_PREFIX}/lib/pkgconfig/libavformat.pc")
    message(FATAL_ERROR "REEL_FFMPEG_WINDOWS_PREFIX=${REEL_FFMPEG_WINDOWS_PREFIX} holds no "
                        "lib/pkgconfig/libavformat.pc; run scripts/build-ffmpeg-windows.sh")
  endif()
  set(REEL_FFMPEG_WINDOWS_PREFIX "${REEL_FFMPEG_WINDOWS_PREFIX}" CACHE PATH
      "Static FFmpeg for Windows, from scripts/build-ffmpeg-windows.sh" FORCE)
  # The try_compile projects of CMake's checks read this file again, without the cache.
  set(ENV{REEL_FFMPEG_WINDOWS_PREFIX} "${REEL_FFMPEG_WINDOWS_PREFIX}")
else()
  # CMake reads a toolchain file more than once, also for each of its compiler checks: say
  # it only once, in the project itself.
  get_property(_reel_warned GLOBAL PROPERTY REEL_FFMPEG_WINDOWS_WARNED)
  if(NOT _reel_warned AND NOT CMAKE_BINARY_DIR MATCHES "/CMakeFiles/(CMakeScratch|CMakeTmp)")
    set_property(GLOBAL PROPERTY REEL_FFMPEG_WINDOWS_WARNED TRUE)
    message(WARNING "No FFmpeg for Windows found: run scripts/build-ffmpeg-windows.sh, or set "
                    "REEL_FFMPEG_WINDOWS_PREFIX. Targets that need FFmpeg will not configure.")
  endif()
endif()

# --- Where to look --------------------------------------------------------------------------
set(CMAKE_FIND_ROOT_PATH /usr/${REEL_MINGW_TRIPLE} ${REEL_FFMPEG_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # tools run on the build machine
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: an import library (.dll.a) would make the program need a DLL (zlib
# has both). CMake's Windows-GNU platform file sets the suffixes after this file is read, so
# they are set again in a rules override, which CMake reads after the platform files.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-only.cmake")

# The host's pkg-config, reading only the FFmpeg prefix's .pc files: PKG_CONFIG_LIBDIR
# replaces the host's default directories, and a PKG_CONFIG_PATH from the environment would
# otherwise be searched first.
if(REEL_FFMPEG_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${REEL_FFMPEG_WINDOWS_PREFIX}/lib/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
endif()
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# --- Linking ------------------------------------------------------------------------------
# -static takes libgcc, libstdc++ and libwinpthread from their archives, so that no
# libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll has to travel with the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests and other programs that CMake runs at build time go through Wine where it is there.
find_program(REEL_WINE NAMES wine64 wine)
if(REEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${REEL_WINE}")
endif()
