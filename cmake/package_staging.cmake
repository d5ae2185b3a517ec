# Read by cpack: package the tree that scripts/package.sh installed with
# `cmake --install --strip` (TARN_PACKAGE_STAGING, laid out from /), not a
# fresh unstripped install of the build.
if(DEFINED ENV{TARN_PACKAGE_STAGING})
  set(CPACK_INSTALL_CMAKE_PROJECTS "")
  set(CPACK_INSTALLED_DIRECTORIES "$ENV{TARN_PACKAGE_STAGING};/")
endif()
