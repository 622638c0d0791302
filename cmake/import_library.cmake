# Writes an import library for a DLL from the names it exports, as the module
# links with the interpreter's DLL where no import library came with it:
#   cmake -DDLL=python311.dll -DOUT=libpython311.dll.a -DOBJDUMP=... -DDLLTOOL=... -P import_library.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
# The export table lists "[ordinal] name" lines after "[Ordinal/Name Pointer] Table"
# (newer binutils: "[ordinal] +base[n]  hint name").
string(FIND "${_dump}" "[Ordinal/Name Pointer] Table" _at)
if(_at LESS 0)
  message(FATAL_ERROR "${DLL} exports nothing")
endif()
string(SUBSTRING "${_dump}" ${_at} -1 _table)
string(REGEX MATCHALL "\n[\t ]+\\[[ 0-9]+\\]( \\+base\\[[ 0-9]+\\] +[0-9a-f]+)? [A-Za-z_][A-Za-z0-9_@]*"
       _entries "${_table}")
get_filename_component(_name ${DLL} NAME)
set(_def "LIBRARY ${_name}\nEXPORTS\n")
foreach(_entry ${_entries})
  string(REGEX REPLACE ".* " "" _symbol "${_entry}")
  string(APPEND _def "  ${_symbol}\n")
endforeach()
file(WRITE ${OUT}.def "${_def}")
execute_process(COMMAND ${DLLTOOL} -d ${OUT}.def -D ${_name} -l ${OUT} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed for ${DLL}")
endif()
