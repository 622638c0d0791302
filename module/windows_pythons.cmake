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

file(GLOB MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
set(ORVEL_BUILT_PYTHONS "")
foreach(_prefix ${ORVEL_WINDOWS_PYTHONS})
  set(_include ${_prefix}/include)
  if(NOT EXISTS ${_include}/patchlevel.h)
    message(FATAL_ERROR "${_prefix} has no include/patchlevel.h: not a Windows Python folder")
  endif()
  file(STRINGS ${_include}/patchlevel.h _versions REGEX "^#define PY_M[AI][JN]OR_VERSION[\t ]+[0-9]+")
  string(REGEX REPLACE ".*MAJOR_VERSION[\t ]+([0-9]+).*MINOR_VERSION[\t ]+([0-9]+).*" "\\1\\2" _tag "${_versions}")
  set(_dll ${_prefix}/python${_tag}.dll)
  if(NOT EXISTS ${_dll})
    message(FATAL_ERROR "${_prefix} has no python${_tag}.dll")
  endif()

  set(_out ${CMAKE_BINARY_DIR}/python${_tag})
  set(_implib ${_out}/import/libpython${_tag}.dll.a)
  add_custom_command(OUTPUT ${_implib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}/import
    COMMAND ${CMAKE_COMMAND} -DDLL=${_dll} -DOUT=${_implib} -DOBJDUMP=${ORVEL_OBJDUMP}
            -DDLLTOOL=${ORVEL_DLLTOOL} -P ${CMAKE_SOURCE_DIR}/cmake/import_library.cmake
    DEPENDS ${_dll} ${CMAKE_SOURCE_DIR}/cmake/import_library.cmake
    COMMENT "Import library for python${_tag}.dll")
  add_custom_target(python${_tag}_import_library DEPENDS ${_implib})

  set(_target Orvel_py${_tag})
  add_library(${_target} MODULE ${MODULE_SOURCES})
  add_dependencies(${_target} python${_tag}_import_library)
  target_include_directories(${_target} PRIVATE ${_include})
  # The interpreter's headers set MS_WIN64 for MSVC only.
  target_compile_definitions(${_target} PRIVATE MS_WIN64 ORVEL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${_target} PRIVATE orvel_capture ${ORVEL_MODULE_EXTRA_LIBRARIES} ${_implib})
  set_target_properties(${_target} PROPERTIES
    OUTPUT_NAME Orvel PREFIX "" SUFFIX ".pyd"
    LIBRARY_OUTPUT_DIRECTORY ${_out})
  list(APPEND ORVEL_BUILT_PYTHONS "${_tag}=${_prefix}")

  if(ORVEL_MODULE_ONLY)
    install(TARGETS ${_target} LIBRARY DESTINATION .)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/Orvel.pyi DESTINATION Orvel-stubs RENAME __init__.pyi)
  endif()
  if(NOT ORVEL_TESTS)
    continue()
  endif()

  # Runs on the build machine: the module's export table holds its init
  # function and nothing else.
  add_test(NAME pyd_exports_python${_tag}
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/pyd_exports_test.sh ${ORVEL_OBJDUMP} $<TARGET_FILE:${_target}>
                   ${_tag})
  set_tests_properties(pyd_exports_python${_tag} PROPERTIES LABELS "windows-host")
endforeach()
message(STATUS "Orvel module built for Windows Pythons: ${ORVEL_BUILT_PYTHONS}")
set(ORVEL_BUILT_PYTHONS "${ORVEL_BUILT_PYTHONS}" PARENT_SCOPE)
