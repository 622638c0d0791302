# Cross-building for 64-bit Windows with mingw-w64's posix thread model
# (std::mutex and std::thread, which GoogleTest needs), linked statically so the
# programs need no compiler runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# (mingw-w64-ucrt-x86_64.cmake names the UCRT toolchain, whose compiler has
# the posix model alone and no suffix for it.)
if(NOT ORVEL_MINGW)
  set(ORVEL_MINGW x86_64-w64-mingw32)
  set(ORVEL_MINGW_THREADS -posix)
endif()

set(CMAKE_C_COMPILER ${ORVEL_MINGW}-gcc${ORVEL_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${ORVEL_MINGW}-g++${ORVEL_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${ORVEL_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVEL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
