# libyuv and libjpeg-turbo, for frame conversion, the virtual card's MJPG and
# planar frames, and the Windows fake device's MJPG frames. Sets
# ORVEL_CONVERSION and the ORVEL_LIBYUV*/ORVEL_TURBOJPEG* paths. A Windows
# cross-build takes the static ones scripts/build-windows-libs.sh made; a
# self-contained module (ORVEL_STATIC_LIBS) the position-independent static ones
# scripts/build-static-libs.sh made; elsewhere Debian's libyuv-dev and
# libturbojpeg0-dev.
set(ORVEL_STATIC_LIBS "" CACHE PATH
    "Folder of static, position-independent libyuv and libjpeg-turbo (include/, lib/) for a module that carries them")
# Found afresh when that folder changes: the paths found are cached.
if(NOT "${ORVEL_STATIC_LIBS}" STREQUAL "${_ORVEL_STATIC_LIBS_FOUND_FOR}")
  unset(ORVEL_LIBYUV_INCLUDE CACHE)
  unset(ORVEL_LIBYUV CACHE)
  unset(ORVEL_TURBOJPEG_INCLUDE CACHE)
  unset(ORVEL_TURBOJPEG CACHE)
  set(_ORVEL_STATIC_LIBS_FOUND_FOR "${ORVEL_STATIC_LIBS}" CACHE INTERNAL "")
endif()
if(WIN32 AND CMAKE_CROSSCOMPILING)
  if(DEFINED ENV{ORVEL_WINDOWS_CACHE})
    set(_windows_libs $ENV{ORVEL_WINDOWS_CACHE}/libs)
  else()
    set(_windows_libs $ENV{HOME}/.cache/orvel/windows/libs)
  endif()
  set(ORVEL_WINDOWS_LIBS ${_windows_libs} CACHE PATH "libyuv and libjpeg-turbo built for Windows")
  set(_find_windows PATHS ${ORVEL_WINDOWS_LIBS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_path(ORVEL_LIBYUV_INCLUDE libyuv.h PATH_SUFFIXES include ${_find_windows})
  find_library(ORVEL_LIBYUV NAMES libyuv.a PATH_SUFFIXES lib ${_find_windows})
  find_path(ORVEL_TURBOJPEG_INCLUDE turbojpeg.h PATH_SUFFIXES include ${_find_windows})
  find_library(ORVEL_TURBOJPEG NAMES libturbojpeg.a PATH_SUFFIXES lib ${_find_windows})
elseif(ORVEL_STATIC_LIBS)
  set(_find_static PATHS ${ORVEL_STATIC_LIBS} NO_DEFAULT_PATH)
  find_path(ORVEL_LIBYUV_INCLUDE libyuv.h PATH_SUFFIXES include ${_find_static})
  find_library(ORVEL_LIBYUV NAMES libyuv.a PATH_SUFFIXES lib ${_find_static})
  find_path(ORVEL_TURBOJPEG_INCLUDE turbojpeg.h PATH_SUFFIXES include ${_find_static})
  find_library(ORVEL_TURBOJPEG NAMES libturbojpeg.a PATH_SUFFIXES lib ${_find_static})
else()
  find_path(ORVEL_LIBYUV_INCLUDE libyuv.h)
  find_library(ORVEL_LIBYUV NAMES yuv)
  find_path(ORVEL_TURBOJPEG_INCLUDE turbojpeg.h)
  find_library(ORVEL_TURBOJPEG NAMES turbojpeg)
endif()
if(ORVEL_LIBYUV_INCLUDE AND ORVEL_LIBYUV AND ORVEL_TURBOJPEG_INCLUDE AND ORVEL_TURBOJPEG)
  set(ORVEL_CONVERSION ON)
else()
  set(ORVEL_CONVERSION OFF)
  message(STATUS "libyuv or libjpeg-turbo not found: no frame conversion (on Debian: libyuv-dev "
                 "libturbojpeg0-dev; for Windows: scripts/build-windows-libs.sh)")
endif()
