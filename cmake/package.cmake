# The Debian package, made with CPack from the stripped install tree that
# scripts/package.sh stages (TARN_PACKAGE_STAGING names it when cpack runs):
# tarn_<version>_<arch>.deb with the libraries (tarn's and tarn channels'),
# the headers, the pkg-config and CMake files, the tool, the plug-in and the
# documentation.
set(CPACK_PACKAGE_NAME tarn)
set(CPACK_PACKAGE_VENDOR "the tarn developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "session layer for games over UDP/IPv4")
set(CPACK_PACKAGE_DESCRIPTION "tarn is a session layer for games over UDP/IPv4: one process hosts a
session, others enumerate a host's sessions, join one, create players and
exchange messages with the host; tarn channels, a library above it, adds
reliable, ordered and split messages. This package holds both shared
libraries, their C headers, pkg-config and CMake files, the compression
plug-in, the tarn tool and the documentation.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# scripts/package.sh names the maintainer (TARN_PACKAGE_MAINTAINER).
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tarn developers <tarn@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for libtarn.so.0, and the loader's cache refreshed through
# dpkg's trigger rather than by maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_LDCONFIG OFF)
file(WRITE ${CMAKE_BINARY_DIR}/package/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/triggers)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
include(CPack)
