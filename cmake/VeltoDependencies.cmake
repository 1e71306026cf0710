# Every dependency is a Debian package; scripts/install-deps installs them. The
# Windows cross build takes them from the prefix that scripts/windows-deps
# builds from Debian's source packages (see cmake/toolchain-mingw-w64.cmake).
find_package(Threads REQUIRED)

if(WIN32)
  # velto_require_windows(PACKAGE ...): find_package in the prefix only (the
  # toolchain file confines every search to it), with the way out when missing.
  macro(velto_require_windows package)
    find_package(${package} ${ARGN})
    if(NOT ${package}_FOUND)
      message(FATAL_ERROR "${package} for Windows not found in ${VELTO_WINDOWS_PREFIX}: "
                          "run scripts/windows-deps")
    endif()
  endmacro()

  velto_require_windows(CURL)
  velto_require_windows(nlohmann_json 3)
  velto_require_windows(simdjson CONFIG)
  velto_require_windows(yaml-cpp)
  velto_require_windows(fmt)
  velto_require_windows(re2 CONFIG)
  velto_require_windows(yaml CONFIG)
  # libyaml's own package names its target `yaml`; the modules use the name
  # pkg-config gives it on Linux.
  add_library(PkgConfig::LIBYAML INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::LIBYAML INTERFACE yaml)
  # The modules link RE2 by the name pkg-config gives it on Linux; RE2's own
  # build installs no .pc file, only its CMake package.
  add_library(PkgConfig::RE2 INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::RE2 INTERFACE re2::re2)
  # The content hash uses the system's CNG.
  add_library(velto::md5 INTERFACE IMPORTED)
  target_link_libraries(velto::md5 INTERFACE bcrypt)
  # OpenSSL, SQLite and cpp-httplib serve velto-platform and the Linux test
  # harness, neither of which is built for Windows.
  return()
endif()

find_package(PkgConfig REQUIRED)

macro(velto_require_pkg var module package)
  pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "${module} not found: run scripts/install-deps (Debian package ${package})")
  endif()
endmacro()

find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
# Reading the platform's answers (libsimdjson-dev).
find_package(simdjson CONFIG REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(fmt REQUIRED)
velto_require_pkg(RE2 re2 libre2-dev)
velto_require_pkg(LIBYAML yaml-0.1 libyaml-dev)
velto_require_pkg(SQLITE3 sqlite3 libsqlite3-dev)
velto_require_pkg(HTTPLIB cpp-httplib libcpp-httplib-dev)
# The reader view of velto-platform; the pkg-config module brings the GFM
# extensions (libcmark-gfm-extensions-dev) along.
velto_require_pkg(CMARK_GFM libcmark-gfm libcmark-gfm-dev)
# Its sanitiser reads the rendered pages as a browser would: an HTML5 parser.
velto_require_pkg(GUMBO gumbo libgumbo-dev)
# The content hash uses OpenSSL's libcrypto.
add_library(velto::md5 INTERFACE IMPORTED)
target_link_libraries(velto::md5 INTERFACE OpenSSL::Crypto)
