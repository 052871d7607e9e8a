# The release this tree builds, read from the newest entry of CHANGELOG.md:
#   ## 1.1 (2026-12-16)     a release of that day
#   ## 1.2 (unreleased)     work towards 1.2; the package is 1.2~dev, dated
#                           the day it is built (or SOURCE_DATE_EPOCH)
# Sets VESK_RELEASE_VERSION (1.1), VESK_PACKAGE_VERSION (1.1 or 1.2~dev) and
# VESK_RELEASE_DATE (2026-12-16), and defines vesk_debian_changelog().
# Included before project(), so it uses nothing that project() sets up.

set(VESK_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
cmake_path(NORMAL_PATH VESK_CHANGELOG)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VESK_CHANGELOG})

# Splits a heading "## VERSION (DATE)" into VERSION, the package's version and
# its date (YYYY-MM-DD).
function(vesk_parse_release heading version_var package_var date_var)
  if(NOT heading MATCHES "^## ([0-9]+\\.[0-9]+(\\.[0-9]+)?) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]|unreleased)\\)$")
    message(FATAL_ERROR "CHANGELOG.md: \"${heading}\" is not a release heading; write "
                        "\"## 1.2 (2027-01-31)\" or \"## 1.2 (unreleased)\"")
  endif()
  set(version ${CMAKE_MATCH_1})
  set(${version_var} ${version} PARENT_SCOPE)
  if(CMAKE_MATCH_3 STREQUAL "unreleased")
    set(${package_var} "${version}~dev" PARENT_SCOPE)
    string(TIMESTAMP today "%Y-%m-%d" UTC)
    set(${date_var} ${today} PARENT_SCOPE)
  else()
    set(${package_var} ${version} PARENT_SCOPE)
    set(${date_var} ${CMAKE_MATCH_3} PARENT_SCOPE)
  endif()
endfunction()

file(STRINGS ${VESK_CHANGELOG} vesk_heading REGEX "^## " LIMIT_COUNT 1)
vesk_parse_release("${vesk_heading}" VESK_RELEASE_VERSION VESK_PACKAGE_VERSION VESK_RELEASE_DATE)

set(VESK_MONTHS January February March April May June July August September October
    November December)

# Days since 1970-01-01 of a date YYYY-MM-DD, by the civil calendar.
function(vesk_days_since_1970 date out_var)
  string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" _ "${date}")
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR mp "${m} + 9")
  else()
    math(EXPR mp "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  set(${out_var} ${days} PARENT_SCOPE)
endfunction()

# The start of a date YYYY-MM-DD (UTC) in seconds since 1970, the form of
# SOURCE_DATE_EPOCH.
function(vesk_release_epoch date out_var)
  vesk_days_since_1970(${date} days)
  math(EXPR seconds "${days} * 86400")
  set(${out_var} ${seconds} PARENT_SCOPE)
endfunction()

# A date YYYY-MM-DD in the form of a Debian changelog's trailer (RFC 5322):
# "Wed, 16 Dec 2026 00:00:00 +0000".
function(vesk_changelog_date date out_var)
  string(REGEX MATCH "^([0-9]+)-0?([0-9]+)-0?([0-9]+)$" _ "${date}")
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  # 1970-01-01 was a Thursday.
  vesk_days_since_1970(${date} days)
  math(EXPR weekday "(${days} + 4) % 7")
  math(EXPR m_index "${m} - 1")
  list(GET VESK_MONTHS ${m_index} month)
  string(SUBSTRING ${month} 0 3 month)
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  string(REPLACE "-" ";" parts "${date}")
  list(GET parts 0 year)
  set(${out_var} "${name}, ${d} ${month} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# Wraps TEXT to lines of at most 80 characters (bytes), the first starting
# with FIRST, the others with NEXT; appends them to the variable OUT.
function(vesk_wrap text first next out_var)
  set(result "${${out_var}}")
  set(prefix "${first}")
  while(TRUE)
    string(LENGTH "${prefix}${text}" length)
    if(length LESS_EQUAL 80)
      string(APPEND result "${prefix}${text}\n")
      break()
    endif()
    string(LENGTH "${prefix}" room)
    math(EXPR room "81 - ${room}")
    string(SUBSTRING "${text}" 0 ${room} head)
    string(FIND "${head}" " " cut REVERSE)
    if(cut LESS_EQUAL 0)
      # One word longer than the line: it stands alone.
      string(FIND "${text}" " " cut)
      if(cut LESS 0)
        string(APPEND result "${prefix}${text}\n")
        break()
      endif()
    endif()
    string(SUBSTRING "${text}" 0 ${cut} line)
    math(EXPR cut "${cut} + 1")
    string(SUBSTRING "${text}" ${cut} -1 text)
    string(APPEND result "${prefix}${line}\n")
    set(prefix "${next}")
  endwhile()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# Writes OUTPUT, the Debian changelog of package PACKAGE made from the release
# entries of CHANGELOG.md: a "### Section" becomes an item with the section's
# points under it, another point or paragraph an item of its own; code marks
# are dropped and the text is wrapped anew. MAINTAINER signs every entry.
function(vesk_debian_changelog package output maintainer)
  file(READ ${VESK_CHANGELOG} text)
  # Each line one element of a list; ; [ and ] kept out of the list's way.
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open}" text "${text}")
  string(REPLACE "]" "${close}" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(APPEND lines "## end")

  set(out "")
  set(entry "")     # the version of the entry being written
  set(item "")      # the text of the item being gathered
  set(section OFF)  # within a "###" section
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "" OR line MATCHES "^- ")
      # Whatever was gathered is complete.
      if(NOT item STREQUAL "")
        if(section)
          vesk_wrap("${item}" "    - " "      " out)
        else()
          vesk_wrap("${item}" "  * " "    " out)
        endif()
        set(item "")
      endif()
    endif()
    if(line MATCHES "^## ")
      if(NOT entry STREQUAL "")
        string(APPEND out "\n -- ${maintainer}  ${signed}\n")
      endif()
      if(line STREQUAL "## end")
        break()
      endif()
      if(NOT entry STREQUAL "")
        string(APPEND out "\n")
      endif()
      vesk_parse_release("${line}" entry package_version date)
      set(distribution unstable)
      if(package_version MATCHES "~dev$")
        set(distribution UNRELEASED)
      endif()
      vesk_changelog_date(${date} signed)
      string(APPEND out "${package} (${package_version}) ${distribution}; urgency=medium\n\n")
      set(section OFF)
    elseif(entry STREQUAL "")
      # The title and introduction before the first release.
    elseif(line MATCHES "^### (.*)$")
      string(APPEND out "  * ${CMAKE_MATCH_1}:\n")
      set(section ON)
    elseif(line MATCHES "^- (.*)$")
      set(item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ *(.+)$")
      if(item STREQUAL "")
        set(item "${CMAKE_MATCH_1}")
      else()
        string(APPEND item " ${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  string(REPLACE "${semicolon}" ";" out "${out}")
  string(REPLACE "${open}" "[" out "${out}")
  string(REPLACE "${close}" "]" out "${out}")
  file(WRITE ${output} "${out}")
endfunction()
