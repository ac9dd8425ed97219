# The build stamp: the tool's release time, "%Y-%m-%d-%H:%M:%S", taken when the tool is built.
#
#   kaldrion_add_build_stamp(<name> OUTPUT_DIR <dir> [FIXED <stamp>] DEPENDS <targets or files>...)
#
# makes a static library <name> holding `const char build_stamp[20]`. Its source is written at
# build time, again whenever one of DEPENDS changes (a library's file after a rebuild, a source
# file), so a build after a source change carries a new stamp while a build without changes
# rebuilds and relinks nothing. FIXED (non-empty) is used as it is; otherwise the build's UTC time,
# or SOURCE_DATE_EPOCH when that is set in the build's environment.
set(kaldrion_build_stamp_writer ${CMAKE_CURRENT_LIST_DIR}/write_build_stamp.cmake)

function(kaldrion_add_build_stamp name)
  cmake_parse_arguments(arg "" "OUTPUT_DIR;FIXED" "DEPENDS" ${ARGN})
  set(source ${arg_OUTPUT_DIR}/build_stamp.cpp)
  set(stamp ${arg_OUTPUT_DIR}/build_stamp.done)
  add_custom_command(OUTPUT ${stamp}
    BYPRODUCTS ${source}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${source} -DFIXED_STAMP=${arg_FIXED} -P ${kaldrion_build_stamp_writer}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${arg_DEPENDS} ${kaldrion_build_stamp_writer}
    COMMENT "Taking the build stamp"
    VERBATIM)
  add_library(${name} STATIC ${source} ${stamp})
endfunction()
