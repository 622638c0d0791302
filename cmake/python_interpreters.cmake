# Finding the Python interpreters the module is built for.

# orvel_default_pythons(<out>): the interpreters the build looks for when it is
# given none: pyenv's, and the system's 2.7 and 3.
function(orvel_default_pythons _out)
  file(GLOB _candidates
       $ENV{HOME}/.pyenv/versions/*/bin/python2.7
       $ENV{HOME}/.pyenv/versions/*/bin/python3.[0-9]
       $ENV{HOME}/.pyenv/versions/*/bin/python3.[0-9][0-9]
       /usr/bin/python2.7 /usr/bin/python3)
  set(${_out} ${_candidates} PARENT_SCOPE)
endfunction()

# orvel_find_pythons(<interpreter>...): asks each interpreter, in order, which
# module it loads, and keeps the first that runs and has headers for each tag
# ("27", "312", "313t": version, and t when free-threaded). Sets in the
# caller's scope ORVEL_PYTHON_TAGS (the tags kept, in order) and for each tag:
# ORVEL_PYTHON_<tag>, the interpreter; ORVEL_PYTHON_<tag>_INCLUDE, the folder of
# its Python.h; ORVEL_PYTHON_<tag>_SUFFIX, its extension modules' file ending;
# ORVEL_PYTHON_<tag>_STABLE_ABI, 1 when it loads a module on the Limited API of
# 3.11 (3.11 on, not free-threaded), else 0.
function(orvel_find_pythons)
  set(_tags "")
  foreach(_python ${ARGN})
    execute_process(
      COMMAND ${_python} -c "import sys, sysconfig; print('%d%d' % sys.version_info[:2] + ('t' if sysconfig.get_config_var('Py_GIL_DISABLED') else '')); print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('EXT_SUFFIX') or '.so'); print(1 if sys.version_info >= (3, 11) and not sysconfig.get_config_var('Py_GIL_DISABLED') else 0)"
      OUTPUT_VARIABLE _info RESULT_VARIABLE _rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT _rc EQUAL 0)
      continue()
    endif()
    string(REPLACE "\n" ";" _info "${_info}")
    list(GET _info 0 _tag)
    list(GET _info 1 _include)
    list(GET _info 2 _suffix)
    list(GET _info 3 _stable_abi)
    if(_tag IN_LIST _tags OR NOT EXISTS ${_include}/Python.h)
      continue()
    endif()
    list(APPEND _tags ${_tag})
    set(ORVEL_PYTHON_${_tag} ${_python} PARENT_SCOPE)
    set(ORVEL_PYTHON_${_tag}_INCLUDE ${_include} PARENT_SCOPE)
    set(ORVEL_PYTHON_${_tag}_SUFFIX ${_suffix} PARENT_SCOPE)
    set(ORVEL_PYTHON_${_tag}_STABLE_ABI ${_stable_abi} PARENT_SCOPE)
  endforeach()
  set(ORVEL_PYTHON_TAGS ${_tags} PARENT_SCOPE)
endfunction()

# orvel_windows_python_tag(<folder> <out>): the tag ("27", "313") of a Windows
# interpreter folder (python.exe with include/ and the interpreter's DLL beside
# it, as Windows installs lay it out), read from its include/patchlevel.h; a
# fatal error for a folder that is not one.
function(orvel_windows_python_tag _prefix _out)
  if(NOT EXISTS ${_prefix}/include/patchlevel.h)
    message(FATAL_ERROR "${_prefix} has no include/patchlevel.h: not a Windows Python folder")
  endif()
  file(STRINGS ${_prefix}/include/patchlevel.h _versions REGEX "^#define PY_M[AI][JN]OR_VERSION[\t ]+[0-9]+")
  string(REGEX REPLACE ".*MAJOR_VERSION[\t ]+([0-9]+).*MINOR_VERSION[\t ]+([0-9]+).*" "\\1\\2" _tag "${_versions}")
  set(${_out} ${_tag} PARENT_SCOPE)
endfunction()
