# Writes the build stamp source (cmake -DOUTPUT=<file> [-DFIXED_STAMP=<stamp>] -P this file). The
# file is rewritten only when the stamp differs, so an unchanged stamp recompiles nothing.
if(FIXED_STAMP)
  set(stamp "${FIXED_STAMP}")
else()
  string(TIMESTAMP stamp "%Y-%m-%d-%H:%M:%S" UTC)  # honours SOURCE_DATE_EPOCH
endif()
if(NOT stamp MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]-[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")
  message(FATAL_ERROR "KALDRION_BUILD_STAMP must have the form YYYY-MM-DD-hh:mm:ss, not '${stamp}'")
endif()
set(content "// Generated at build time. Do not edit.
extern const char build_stamp[20];
const char build_stamp[20] = \"${stamp}\";
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
