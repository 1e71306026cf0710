# Debian packages through CPack, one per component: velto (the client, its
# completions and manual pages) and velto-platform (the stand-in server).
# scripts/package builds them from the release build. The version is the
# project's, the one the programs print; dependencies are computed from the
# binaries by dpkg-shlibdeps.
if(WIN32)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the velto developers")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client platform)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the velto developers")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME velto)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
  "publish a project's documentation to VeltoDocs
velto publishes a software project's documentation to VeltoDocs: the Markdown
pages of a documentation folder, the README, images and other media, and an
OpenAPI file. It uploads only what changed, up to ten files at once, under a
lock on the service. It also keeps API tokens and writes the project file
velto.yaml.

This package holds the program, its manual pages and its completions for
bash, zsh and fish.")

set(CPACK_DEBIAN_PLATFORM_PACKAGE_NAME velto-platform)
set(CPACK_DEBIAN_PLATFORM_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PLATFORM_DESCRIPTION
  "local stand-in for the VeltoDocs platform's REST API
velto-platform serves the platform's REST API from a local data folder, with
real HTTP and real persistence (SQLite and files on disk), so that velto can
publish with no account, preview a publish, or run in tests.")

include(CPack)
