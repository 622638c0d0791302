# The module for Windows interpreters, cross-built: one Orvel.pyd for each
# interpreter folder in ORVEL_WINDOWS_PYTHONS (python.exe with include/ and the
# interpreter's DLL beside it, as Windows installs lay it out). The import
# library for the DLL is made from its exports at build time, so a folder
# needs no import library of its own.
set(ORVEL_WINDOWS_PYTHONS "" CACHE STRING "Windows Python folders to cross-build the module for")
# Libraries the module links besides the engine (frame conversions may add some).
set(ORVEL_MODULE_EXTRA_LIBRARIES "" CACHE STRING "Further libraries the module links")

find_program(ORVEL_OBJDUMP ${ORVEL_MINGW}-objdump REQUIRED)
find_program(ORVEL_DLLTOOL ${ORVEL_MINGW}-dlltool REQUIRED)

# On, the folders from 3.11 on share one module on the Limited API, abi3/Orvel.pyd,
# linked against python3.dll alone, with the headers and python3.dll of the
# first such folder (list the oldest first): a later interpreter loads it
# whatever C runtime it was built with.
option(ORVEL_WINDOWS_ABI3 "One Limited API Orvel.pyd for the Windows Pythons from 3.11 on" OFF)

# What tests/ checks of each module: ORVEL_WINDOWS_MODULES (the targets) and,
# for each, ORVEL_WINDOWS_MODULE_<target>_TAG (its interpreter's tag: the first
# from 3.11 on for the abi3 one), ORVEL_WINDOWS_MODULE_<target>_DLL (the tag of
# the interpreter DLL it links, 3 for python3.dll) and
# ORVEL_WINDOWS_MODULE_<target>_LIMITED.
set(ORVEL_WINDOWS_MODULES "")
set(_abi3_built FALSE)
foreach(_prefix ${ORVEL_WINDOWS_PYTHONS})
  orvel_windows_python_tag(${_prefix} _tag)
  set(_include ${_prefix}/include)
  set(_dll_tag ${_tag})
  set(_out ${CMAKE_BINARY_DIR}/python${_tag})
  set(_target Orvel_py${_tag})
  set(_limited FALSE)
  if(ORVEL_WINDOWS_ABI3 AND NOT _tag LESS 311)
    if(_abi3_built)
      list(APPEND ORVEL_BUILT_PYTHONS "${_tag}=${_prefix}")
      continue()
    endif()
    set(_abi3_built TRUE)
    set(_dll_tag 3)
    set(_out ${CMAKE_BINARY_DIR}/abi3)
    set(_target Orvel_abi3)
    set(_limited TRUE)
  endif()
  set(_dll ${_prefix}/python${_dll_tag}.dll)
  if(NOT EXISTS ${_dll})
    message(FATAL_ERROR "${_prefix} has no python${_dll_tag}.dll")
  endif()

  set(_implib ${_out}/import/libpython${_dll_tag}.dll.a)
  add_custom_command(OUTPUT ${_implib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/import
    COMMAND ${CMAKE_COMMAND} -DDLL=${_dll} -DOUT=${_implib} -DOBJDUMP=${ORVEL_OBJDUMP}
            -DDLLTOOL=${ORVEL_DLLTOOL} -P ${CMAKE_SOURCE_DIR}/cmake/import_library.cmake
    DEPENDS ${_dll} ${CMAKE_SOURCE_DIR}/cmake/import_library.cmake
    COMMENT "Import library for python${_dll_tag}.dll")
  add_custom_target(${_target}_import_library DEPENDS ${_implib})

  add_library(${_target} MODULE ${MODULE_SOURCES})
  add_dependencies(${_target} ${_target}_import_library)
  target_include_directories(${_target} PRIVATE ${_include})
  # The interpreter's headers set MS_WIN64 for MSVC only.
  target_compile_definitions(${_target} PRIVATE MS_WIN64 ORVEL_VERSION="${PROJECT_VERSION}")
  if(_limited)
    target_compile_definitions(${_target} PRIVATE Py_LIMITED_API=0x030B0000)
  endif()
  target_link_libraries(${_target} PRIVATE orvel_capture ${ORVEL_MODULE_EXTRA_LIBRARIES} ${_implib})
  set_target_properties(${_target} PROPERTIES
    OUTPUT_NAME Orvel PREFIX "" SUFFIX ".pyd"
    LIBRARY_OUTPUT_DIRECTORY ${_out})
  list(APPEND ORVEL_BUILT_PYTHONS "${_tag}=${_prefix}")

  list(APPEND ORVEL_WINDOWS_MODULES ${_target})
  set(ORVEL_WINDOWS_MODULE_${_target}_TAG ${_tag})
  set(ORVEL_WINDOWS_MODULE_${_target}_DLL ${_dll_tag})
  set(ORVEL_WINDOWS_MODULE_${_target}_LIMITED ${_limited})

  if(ORVEL_MODULE_ONLY)
    install(TARGETS ${_target} LIBRARY DESTINATION .)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/Orvel.pyi DESTINATION Orvel-stubs RENAME __init__.pyi)
  endif()
endforeach()
message(STATUS "Orvel module built for Windows Pythons: ${ORVEL_BUILT_PYTHONS}")
