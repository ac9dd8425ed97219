# External libraries, found through pkg-config (Botan from the bootstrap's prefix when the system
# has no botan-3 >= 3.7).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(KALDRION_BOTAN_PREFIX "" CACHE PATH "Prefix of a Botan 3.7 installation (empty: the system's)")
if(KALDRION_BOTAN_PREFIX)
  set(ENV{PKG_CONFIG_PATH} "${KALDRION_BOTAN_PREFIX}/lib/pkgconfig:$ENV{PKG_CONFIG_PATH}")
endif()
pkg_check_modules(BOTAN REQUIRED IMPORTED_TARGET botan-3>=3.7)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
find_package(fmt REQUIRED)

add_library(kaldrion_deps INTERFACE)
target_include_directories(kaldrion_deps SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR} ${ASIO_INCLUDE_DIR})
target_compile_definitions(kaldrion_deps INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kaldrion_deps INTERFACE
  PkgConfig::BOTAN PkgConfig::GTK3 PkgConfig::CAIRO PkgConfig::FREETYPE PkgConfig::FONTCONFIG
  PkgConfig::HIDAPI PkgConfig::CURL Threads::Threads fmt::fmt)
