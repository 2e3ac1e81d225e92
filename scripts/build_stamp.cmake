# Writes the build stamp that every run record names: the source commit and its commit time (so
# two builds of one commit write the same file), or "unknown" outside a git checkout, as in a
# source tarball. Run on every build:
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<file> [-DGIT=<git>] -P build_stamp.cmake
# The file is rewritten only when its text changes, so an unchanged commit touches nothing.

if(NOT SOURCE_DIR OR NOT OUTPUT)
  message(FATAL_ERROR "build_stamp.cmake needs SOURCE_DIR and OUTPUT.")
endif()
if(NOT GIT)
  find_program(GIT git)
endif()

set(commit "unknown")
set(built "")
if(GIT)
  # Only the checkout itself counts: a tarball unpacked inside some other repository must not
  # take that repository's commit.
  file(REAL_PATH "${SOURCE_DIR}/.." ceiling)
  set(ENV{GIT_CEILING_DIRECTORIES} "${ceiling}")
  execute_process(
    COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%H%n%ct
    RESULT_VARIABLE result
    OUTPUT_VARIABLE head
    ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0 AND head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
    set(commit "${CMAKE_MATCH_1}")
    set(ENV{SOURCE_DATE_EPOCH} "${CMAKE_MATCH_2}")
  endif()
endif()
# The commit time, or the release time a source package may give in SOURCE_DATE_EPOCH; never
# the clock, which would make every build differ.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  string(TIMESTAMP built "%Y-%m-%dT%H:%M:%SZ" UTC)
endif()

set(text "{\n  \"commit\": \"${commit}\",\n  \"built\": \"${built}\"\n}\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  # Written beside the stamp and renamed, so a program starting meanwhile never reads half a file.
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
endif()
