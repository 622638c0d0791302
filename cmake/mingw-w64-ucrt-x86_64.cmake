# Cross-building for 64-bit Windows against the Universal C Runtime, as
# python.org's interpreters are: Debian 13's mingw-w64 UCRT toolchain (GCC 14,
# posix threads), run inside the Debian 13 root (ci/debian13/).
set(ORVEL_MINGW x86_64-w64-mingw32ucrt)
set(ORVEL_MINGW_THREADS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
