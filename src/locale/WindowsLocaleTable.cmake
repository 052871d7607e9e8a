# The table of Windows' own locale items, built from
# src/locale/data/windows-locale-items.csv.
#
# Included from the top-level CMakeLists.txt after the vesk_locale library is
# defined: adds a build step that turns the CSV file into
# <build>/generated/locale/WindowsLocaleTable.inc, which WindowsLocaleTable.cpp
# includes. Run as a script (cmake -DIN=... -DOUT=... -P this file) it does
# that conversion.

if(CMAKE_SCRIPT_MODE_FILE)
  # Keep empty list elements (empty fields) as such.
  cmake_policy(VERSION 3.25)
  if(NOT DEFINED IN OR NOT DEFINED OUT)
    message(FATAL_ERROR "usage: cmake -DIN=<csv> -DOUT=<inc> -P ${CMAKE_SCRIPT_MODE_FILE}")
  endif()
  file(READ "${IN}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  # Comments go first, leaving their lines empty so that line numbers hold.
  string(REGEX REPLACE "(^|\n)#[^\n]*" "\\1" content "${content}")
  # Characters that a CMake list, or a C++ string literal, cannot carry as they
  # are. The CSV format does not quote, so none of them can be meant.
  foreach(bad "\"" "\\" ";" "[" "]")
    string(FIND "${content}" "${bad}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${IN}: the character ${bad} may not appear in a row")
    endif()
  endforeach()
  string(REPLACE "\n" ";" lines "${content}")
  set(rows "")
  set(seen_header FALSE)
  set(line_number 0)
  set(previous_lcid -1)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT seen_header)
      if(NOT line STREQUAL
         "lcid,name,sdate,sshortdate,stime,s1159,s2359,itlzero,itime,itimemarkposn,sources")
        message(FATAL_ERROR "${IN}:${line_number}: unexpected column header: ${line}")
      endif()
      set(seen_header TRUE)
      continue()
    endif()
    string(REPLACE "," ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 11)
      message(FATAL_ERROR "${IN}:${line_number}: ${count} fields where 11 are expected")
    endif()
    list(GET fields 0 lcid)
    list(GET fields 2 sdate)
    list(GET fields 3 sshortdate)
    list(GET fields 4 stime)
    list(GET fields 5 s1159)
    list(GET fields 6 s2359)
    list(GET fields 7 itlzero)
    list(GET fields 8 itime)
    list(GET fields 9 itimemarkposn)
    if(NOT lcid MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "${IN}:${line_number}: the identifier ${lcid} is not a decimal number")
    endif()
    if(lcid LESS_EQUAL previous_lcid)
      message(FATAL_ERROR "${IN}:${line_number}: identifiers must rise from row to row")
    endif()
    set(previous_lcid ${lcid})
    foreach(flag itlzero itime itimemarkposn)
      if(NOT ${flag} MATCHES "^[01]$")
        message(FATAL_ERROR "${IN}:${line_number}: ${flag} must be 0 or 1")
      endif()
    endforeach()
    string(APPEND rows "    {${lcid}, \"${sdate}\", \"${sshortdate}\", \"${stime}\", "
           "\"${s1159}\", \"${s2359}\", \"${itlzero}\", \"${itime}\", \"${itimemarkposn}\"},\n")
  endforeach()
  if(rows STREQUAL "")
    message(FATAL_ERROR "${IN}: no rows")
  endif()
  set(text "// Generated from src/locale/data/windows-locale-items.csv; do not edit.\n${rows}")
  # Rewrite only on change, so that an unchanged table compiles nothing again.
  if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${OUT}" "${text}")
  return()
endif()

set(VESK_LOCALE_CSV ${CMAKE_CURRENT_LIST_DIR}/data/windows-locale-items.csv)
set(VESK_LOCALE_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated/locale)
add_custom_command(
  OUTPUT ${VESK_LOCALE_GENERATED}/WindowsLocaleTable.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VESK_LOCALE_GENERATED}
  COMMAND ${CMAKE_COMMAND} -DIN=${VESK_LOCALE_CSV}
          -DOUT=${VESK_LOCALE_GENERATED}/WindowsLocaleTable.inc -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${VESK_LOCALE_CSV} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Building the table of Windows locale items"
  VERBATIM)
target_sources(vesk_locale PRIVATE ${VESK_LOCALE_GENERATED}/WindowsLocaleTable.inc)
target_include_directories(vesk_locale PRIVATE ${VESK_LOCALE_GENERATED})
