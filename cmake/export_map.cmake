# Writes the export list of libtillgate from the public header: every function
# declared with TILLGATE_API is exported, nothing else. The header is the one
# list of exported names. An OUTPUT ending in ".def" gets a module-definition
# file for the Windows DLL, any other a linker version script (global names,
# everything else local).
#
#   cmake -DHEADER=<tillgate.h> -DOUTPUT=<libtillgate.map|libtillgate.def> -P export_map.cmake
#
# A TILLGATE_API declaration that is not a plain function, or a name declared
# twice, stops the build. The output is rewritten only when it changes.
cmake_minimum_required(VERSION 3.20)

if(NOT HEADER OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DHEADER=<header> -DOUTPUT=<map> -P export_map.cmake")
endif()
file(READ "${HEADER}" text)

# Comments go first, so that a name mentioned in one is not taken.
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
string(REGEX REPLACE "//[^\n]*" " " text "${text}")
# One statement per list item; list separators in the text would split it.
string(REPLACE ";" "\n@END@\n" text "${text}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REGEX MATCHALL "TILLGATE_API[^@]*@END@" declarations "${text}")

set(names)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${declaration}")
  # The first name followed by "(" is the function's own name.
  if(NOT flat MATCHES "^TILLGATE_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*) ?\\( ?[^* ]")
    message(FATAL_ERROR "${HEADER}: cannot read the exported name of: ${flat}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name IN_LIST names)
    message(FATAL_ERROR "${HEADER}: ${name} is declared twice")
  endif()
  list(APPEND names "${name}")
endforeach()
if(NOT names)
  message(FATAL_ERROR "${HEADER}: no TILLGATE_API function")
endif()

get_filename_component(header_name "${HEADER}" NAME)
if(OUTPUT MATCHES "\\.def$")
  get_filename_component(library "${OUTPUT}" NAME_WE)
  set(map "; Generated from ${header_name}; edit the header, not this file.\n")
  string(APPEND map "LIBRARY ${library}.dll\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(APPEND map "  ${name}\n")
  endforeach()
else()
  set(map "/* Generated from ${header_name}; edit the header, not this file. */\n{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
endif()

set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL map)
  file(WRITE "${OUTPUT}" "${map}")
endif()
