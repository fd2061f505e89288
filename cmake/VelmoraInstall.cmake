# What `cmake --install` puts beside the two programs, so that Velmora is
# installed like a desktop application, and the Debian package CPack makes of
# it (`scripts/package`).
include(GNUInstallDirs)

# Where the project lives on the web; the AppStream metadata points there.
set(VELMORA_HOMEPAGE "https://velmora.example.org/" CACHE STRING
    "Home page named in the AppStream metadata")
set(VELMORA_SCREENSHOT_URL "${VELMORA_HOMEPAGE}screenshots/form.png" CACHE STRING
    "Address of the screenshot named in the AppStream metadata")
# VELMORA_APPSTREAM_ID is a deployment setting of the top-level CMakeLists.txt.
set(VELMORA_MAINTAINER "Velmora maintainers <velmora@example.org>" CACHE STRING
    "Maintainer named in the Debian package and its change log")
set(VELMORA_RELEASE_DATE "2026-12-24")

install(FILES res/desktop/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The application's icon in the hicolor theme: the pictures res/tools draws at
# every size, and the same drawing as SVG.
foreach(_size 16 22 24 32 48 64 128 256)
  string(LENGTH "${_size}" _digits)
  set(_file "${_size}")
  if(_digits EQUAL 2)
    set(_file "0${_size}")
  endif()
  install(FILES res/icons/app/${_file}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME velmora.png)
endforeach()
install(FILES res/icons/app/velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

configure_file(res/desktop/velmora.metainfo.xml.in velmora.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages are installed compressed, as Debian wants them and man reads them.
set(_velmora_man_pages)
foreach(_page velmora.1 velmora-store.1)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${_page}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/docs/man/${_page} > ${PROJECT_BINARY_DIR}/man/${_page}.gz
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${_page} VERBATIM)
  list(APPEND _velmora_man_pages ${PROJECT_BINARY_DIR}/man/${_page}.gz)
endforeach()
add_custom_target(velmora_man_pages ALL DEPENDS ${_velmora_man_pages})
install(FILES ${_velmora_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's copyright statement and change log, where Debian looks for them.
configure_file(docs/changelog.in doc/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
                   COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
                   DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog VERBATIM)
add_custom_target(velmora_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES docs/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora)

# Everything the rules above install, built by one target (scripts/run).
add_custom_target(velmora_installed)
add_dependencies(velmora_installed velmora velmora-store velmora_man_pages velmora_changelog)

# The Debian package. Its run-time dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "velmora")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VELMORA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tells you when new mail arrives in a POP3 mailbox
Velmora watches one POP3 mailbox and tells you when new mail has arrived:
an icon in the tray, a small window that slides out of the panel with the
sender and subject or the desktop's own notification, an optional sound, and
a click that opens your mail program. velmora --check prints the state of
the mailbox once, for status bars.")
set(CPACK_DEBIAN_PACKAGE_SECTION "mail")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by name at run time, so that dpkg-shlibdeps cannot see them:
# libcanberra's driver for the sound server, loaded at the first sound, and
# libsecret, through which QtKeychain reaches the desktop's keyring (without
# it a remembered password stays sealed in the store).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra-pulse, libsecret-1-0")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOMEPAGE}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
