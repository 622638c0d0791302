# libyuv and libjpeg-turbo, for frame conversion, the virtual card's MJPG and
# planar frames, and the Windows fake device's MJPG frames. Sets
# ORVEL_CONVERSION and the ORVEL_LIBYUV*/ORVEL_TURBOJPEG* paths. A Windows
# cross-build takes the static ones scripts/build-windows-libs.sh made;
# elsewhere Debian's libyuv-dev and libturbojpeg0-dev.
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
