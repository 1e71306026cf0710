# Every dependency is a Debian package; scripts/install-deps installs them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

macro(velto_require_pkg var module package)
  pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    message(FATAL_ERROR "${module} not found: run scripts/install-deps (Debian package ${package})")
  endif()
endmacro()

find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(fmt REQUIRED)
velto_require_pkg(RE2 re2 libre2-dev)
velto_require_pkg(SQLITE3 sqlite3 libsqlite3-dev)
velto_require_pkg(HTTPLIB cpp-httplib libcpp-httplib-dev)
