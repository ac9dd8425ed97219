# Built-in settings (CMake cache variables) and the build steps that turn them into sources.
# The defaults point at the stand-in server on localhost; a packager sets the real values.

set(KALDRION_SERVER_HOST "localhost" CACHE STRING "Host name of the maker's server (at most 21 characters)")
set(KALDRION_SERVER_PORT 41902 CACHE STRING "TCP port of the maker's server")
set(KALDRION_PINNED_SERVER_NAME "" CACHE STRING
  "Expected last subject attribute of the server certificate (at most 26 bytes; empty: the demo server certificate's)")
set(KALDRION_PINNED_SERVER_FINGERPRINT "" CACHE STRING
  "Expected SHA-1 fingerprint of the server certificate, AB:CD:... upper case (empty: the demo server certificate's)")

set(KALDRION_NOTICE_TEXT_0 "Command accepted." CACHE STRING "Server notice 0 (at most 17 characters)")
set(KALDRION_NOTICE_TEXT_1 "The inverter did not answer. Please try again." CACHE STRING
  "Server notice 1 (at most 46 characters)")
set(KALDRION_NOTICE_TEXT_2 "Settings were saved." CACHE STRING "Server notice 2 (at most 21 characters)")
set(KALDRION_NOTICE_TEXT_3 "Inverter not found." CACHE STRING "Server notice 3 (at most 21 characters)")
set(KALDRION_NOTICE_TEXT_4 "The inverter is busy. Wait a minute, then try again." CACHE STRING
  "Server notice 4 (at most 58 characters)")
set(KALDRION_NOTICE_TEXT_5
  "A firmware update is running. Keep the inverter and the dongle powered until it has finished."
  CACHE STRING "Server notice 5 (at most 94 characters)")
set(KALDRION_NOTICE_TEXT_6
  "The value is outside the range the inverter allows. Check the grid profile and enter it again."
  CACHE STRING "Server notice 6 (at most 96 characters)")
set(KALDRION_NOTICE_TEXT_7 "Select an inverter first." CACHE STRING "Server notice 7 (at most 33 characters)")

set(KALDRION_WEBSITE_URL "https://localhost:8443/" CACHE STRING "The maker's web site (an https:// address)")
set(KALDRION_SUPPORT_MAIL_ADDRESS "support@localhost" CACHE STRING
  "The maker's support mail address (stored as mailto:// followed by it)")
set(KALDRION_MAKER_LINE "Kaldrion is made by Marvek." CACHE STRING "The maker's one-line notice in the About box")
set(KALDRION_VERSION_RECORD_URL "http://localhost:41980/updates/version.txt" CACHE STRING
  "Address of the update version record (https://; plain http:// only on localhost, for the stand-in)")
set(KALDRION_BUILD_STAMP "" CACHE STRING
  "Release time, %Y-%m-%d-%H:%M:%S (empty: the build's UTC time, or SOURCE_DATE_EPOCH when set)")

set(kaldrion_generated_dir ${CMAKE_BINARY_DIR}/generated)
set(kaldrion_demo_dir ${CMAKE_BINARY_DIR}/demo)
file(MAKE_DIRECTORY ${kaldrion_generated_dir})

if(NOT KALDRION_SERVER_PORT MATCHES "^[0-9]+$" OR KALDRION_SERVER_PORT LESS 1 OR KALDRION_SERVER_PORT GREATER 65535)
  message(FATAL_ERROR "KALDRION_SERVER_PORT must be a port number from 1 to 65535, not '${KALDRION_SERVER_PORT}'")
endif()
file(CONFIGURE OUTPUT ${kaldrion_generated_dir}/server_port.h CONTENT
"// Generated at configure time. Do not edit.
#pragma once
#include <cstdint>

inline constexpr std::uint16_t server_port = ${KALDRION_SERVER_PORT};
")

# Build stamp: taken at build time (cmake/build_stamp.cmake); a fixed one is checked here already.
if(KALDRION_BUILD_STAMP AND NOT KALDRION_BUILD_STAMP MATCHES
   "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]-[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$")
  message(FATAL_ERROR "KALDRION_BUILD_STAMP must have the form YYYY-MM-DD-hh:mm:ss, not '${KALDRION_BUILD_STAMP}'")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/build_stamp.cmake)

# Demo identity for the stand-in server: client certificate and key, server certificate and key.
add_executable(kaldrion_gen_demo_identity scripts/gen/demo_identity.cpp)
target_link_libraries(kaldrion_gen_demo_identity PRIVATE PkgConfig::BOTAN)
set_target_properties(kaldrion_gen_demo_identity PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gen)
set(kaldrion_demo_files
  ${kaldrion_demo_dir}/client-certificate.der ${kaldrion_demo_dir}/client-key.der
  ${kaldrion_demo_dir}/server-certificate.der ${kaldrion_demo_dir}/server-certificate.pem
  ${kaldrion_demo_dir}/server-key.pem)
add_custom_command(OUTPUT ${kaldrion_demo_files}
  COMMAND kaldrion_gen_demo_identity ${kaldrion_demo_dir}
  DEPENDS kaldrion_gen_demo_identity
  COMMENT "Generating the demo identity in ${kaldrion_demo_dir}")
add_custom_target(kaldrion_demo_identity DEPENDS ${kaldrion_demo_files})

# Scrambled texts and plain settings. The values reach the generator hex-encoded, so any text
# survives unchanged; none of them appears on a compiler command line.
set(kaldrion_settings_lines "")
foreach(pair
    "server_host;KALDRION_SERVER_HOST" "pinned_server_name;KALDRION_PINNED_SERVER_NAME"
    "pinned_server_fingerprint;KALDRION_PINNED_SERVER_FINGERPRINT"
    "notice_0;KALDRION_NOTICE_TEXT_0" "notice_1;KALDRION_NOTICE_TEXT_1" "notice_2;KALDRION_NOTICE_TEXT_2"
    "notice_3;KALDRION_NOTICE_TEXT_3" "notice_4;KALDRION_NOTICE_TEXT_4" "notice_5;KALDRION_NOTICE_TEXT_5"
    "notice_6;KALDRION_NOTICE_TEXT_6" "notice_7;KALDRION_NOTICE_TEXT_7"
    "website_url;KALDRION_WEBSITE_URL" "support_mail_address;KALDRION_SUPPORT_MAIL_ADDRESS"
    "about_maker_line;KALDRION_MAKER_LINE" "version_record_url;KALDRION_VERSION_RECORD_URL")
  list(GET pair 0 name)
  list(GET pair 1 variable)
  string(HEX "${${variable}}" hex)
  string(APPEND kaldrion_settings_lines "${name}=${hex}\n")
endforeach()
file(CONFIGURE OUTPUT ${kaldrion_generated_dir}/settings.in CONTENT "${kaldrion_settings_lines}")

add_executable(kaldrion_gen_settings scripts/gen/settings.cpp)
target_link_libraries(kaldrion_gen_settings PRIVATE PkgConfig::BOTAN)
set_target_properties(kaldrion_gen_settings PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/gen)
add_custom_command(OUTPUT ${kaldrion_generated_dir}/settings.stamp
  BYPRODUCTS ${kaldrion_generated_dir}/scrambled_texts.inc ${kaldrion_generated_dir}/settings.cpp
  COMMAND kaldrion_gen_settings ${kaldrion_generated_dir}/settings.in ${kaldrion_demo_dir}/server-certificate.der
          ${kaldrion_generated_dir}
  COMMAND ${CMAKE_COMMAND} -E touch ${kaldrion_generated_dir}/settings.stamp
  DEPENDS kaldrion_gen_settings ${kaldrion_generated_dir}/settings.in ${kaldrion_demo_dir}/server-certificate.der
  COMMENT "Generating the built-in settings")

set(kaldrion_generated_sources
  ${kaldrion_generated_dir}/settings.stamp
  ${kaldrion_generated_dir}/scrambled_texts.inc
  ${kaldrion_generated_dir}/settings.cpp)
