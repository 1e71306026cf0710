# cmake -DOBJDUMP=... -DEXE=... -P CheckWindowsImports.cmake
# Fail unless EXE imports Windows system DLLs alone: velto.exe is handed out as
# one file and must start on a bare Windows, so a MinGW runtime DLL (libstdc++,
# libgcc, libwinpthread) or a library's DLL slipping in is a broken release.
cmake_minimum_required(VERSION 3.25)

set(_system
  advapi32 bcrypt crypt32 iphlpapi kernel32 msvcrt ncrypt normaliz ole32 oleaut32
  secur32 shell32 shlwapi user32 userenv wldap32 ws2_32)

execute_process(COMMAND ${OBJDUMP} -p ${EXE}
  OUTPUT_VARIABLE _out RESULT_VARIABLE _rc ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${EXE} failed: ${_err}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" _lines "${_out}")
if(NOT _lines)
  message(FATAL_ERROR "${EXE}: no imported DLL found; not a Windows executable?")
endif()
set(_foreign)
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "^DLL Name: *" "" _dll "${_line}")
  string(TOLOWER "${_dll}" _name)
  string(REGEX REPLACE "\\.dll$" "" _name "${_name}")
  if(NOT _name IN_LIST _system)
    list(APPEND _foreign ${_dll})
  endif()
endforeach()
if(_foreign)
  message(FATAL_ERROR "${EXE} imports DLLs that a bare Windows lacks: ${_foreign}")
endif()
message(STATUS "${EXE}: imports only system DLLs")
