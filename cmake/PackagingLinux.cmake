# The Linux release package: `cmake --build --preset linux --target package` writes
# tessik_<version>_amd64.deb and tessik_<version>_amd64.deb.sha256 into the build folder.
#
#   /usr/bin/tessik
#   /usr/share/applications/example.tessik.tessik.desktop     the menu entry ("Ovra网络测试器")
#   /usr/share/icons/hicolor/<N>x<N>/apps/tessik.png          N = 16, 32, 48, 128, 256, drawn by
#                                                              resources/icons/icongen.cpp
#   /usr/share/metainfo/example.tessik.tessik.metainfo.xml    the AppStream description
#   /usr/share/man/man1/tessik.1.gz, .../zh_CN/man1/...       the manual page, English and Chinese
#   /usr/share/doc/tessik/copyright, changelog.gz             the licence, the release's note
#
# The package's dependencies come from dpkg-shlibdeps' scan of the executable, so they name
# the Qt and C++ runtime packages of the Debian release it was built on; CPack adds them to the
# ones named here. A plain Debian has no font for Chinese, so the package depends on one of
# three (the program takes whichever is installed). Qt's X11 platform comes with libqt6gui6,
# and on a Wayland desktop Qt falls back to it through XWayland, where the window can also
# stay on top: Qt's Wayland platform (with Qt Quick beneath it) is only suggested.
# lintian -EI -L +pedantic and appstreamcli validate --pedantic accept it (tests/release/); two
# builds of one commit give the same bytes (cmake/ReproduciblePackage.cmake).
include(GNUInstallDirs)

# The AppStream id, reverse-DNS of the maker's domain, and the name of the desktop entry.
set(TESSIK_APP_ID example.tessik.tessik)
# The id of releases up to 1.7.302.1210; the AppStream file says that this one replaces it.
set(TESSIK_OLD_APP_ID example.tessik.Tessik)
# The maker's site, the one the About view links to.
set(TESSIK_HOMEPAGE "https://tessik.example")
set(TESSIK_MAINTAINER "Brandel <ovra@tessik.example>")
# The date of the release that project(VERSION ...) names; change both together.
set(TESSIK_RELEASE_DATE 2026-12-20)
set(TESSIK_APP_ICON_SIZES 16 32 48 128 256)

# The icons are drawn at build time by the same generator as the Windows .ico files and the
# program's own pictures (tessik_icongen, src/LinuxEdition.cmake).
set(_tessik_icon_dir ${PROJECT_BINARY_DIR}/app-icons)
set(_tessik_icons)
foreach(size IN LISTS TESSIK_APP_ICON_SIZES)
  list(APPEND _tessik_icons ${_tessik_icon_dir}/tessik-${size}.png)
endforeach()
# The generator stores its pixels uncompressed; optipng packs them losslessly, keeping them
# 8-bit RGBA (the 256-pixel icon from 262 KB to 2 KB), the same bytes on every run.
find_program(TESSIK_OPTIPNG optipng REQUIRED)
add_custom_command(OUTPUT ${_tessik_icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tessik_icon_dir}
  COMMAND tessik_icongen --app-icons ${_tessik_icon_dir}
  COMMAND ${TESSIK_OPTIPNG} -quiet -o2 -strip all -nc -nb -np ${_tessik_icons}
  DEPENDS tessik_icongen
  COMMENT "Drawing the application icon for the icon theme")
add_custom_target(tessik_app_icons ALL DEPENDS ${_tessik_icons})

configure_file(${PROJECT_SOURCE_DIR}/resources/linux/${TESSIK_APP_ID}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/${TESSIK_APP_ID}.metainfo.xml @ONLY)

# The manual pages and the changelog, compressed as Debian's tools do: gzip -9n, without a
# name or time in the header.
find_program(TESSIK_GZIP gzip REQUIRED)
execute_process(COMMAND date -u -R -d "${TESSIK_RELEASE_DATE} 00:00:00"
  OUTPUT_VARIABLE TESSIK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(_tessik_docs_dir ${PROJECT_BINARY_DIR}/package-docs)
set(_tessik_docs)
foreach(doc "man/tessik.1;man1/tessik.1" "man/tessik.zh_CN.1;zh_CN/man1/tessik.1" "changelog.in;changelog")
  list(GET doc 0 source)
  list(GET doc 1 target)
  configure_file(${PROJECT_SOURCE_DIR}/resources/linux/${source} ${_tessik_docs_dir}/${target} @ONLY)
  add_custom_command(OUTPUT ${_tessik_docs_dir}/${target}.gz
    COMMAND ${TESSIK_GZIP} -9nkf ${_tessik_docs_dir}/${target}
    DEPENDS ${_tessik_docs_dir}/${target}
    VERBATIM)
  list(APPEND _tessik_docs ${_tessik_docs_dir}/${target}.gz)
endforeach()
add_custom_target(tessik_package_docs ALL DEPENDS ${_tessik_docs})

install(TARGETS tessik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/${TESSIK_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/${TESSIK_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS TESSIK_APP_ICON_SIZES)
  install(FILES ${_tessik_icon_dir}/tessik-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME tessik.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessik RENAME copyright)
install(FILES ${_tessik_docs_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessik)
install(FILES ${_tessik_docs_dir}/man1/tessik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_tessik_docs_dir}/zh_CN/man1/tessik.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR Brandel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TESSIK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ovra网络测试器, a small ICMP network tester")
# Lines of at most 80 columns: the control file keeps them as they are.
set(CPACK_PACKAGE_DESCRIPTION
  "A small network tester with a Simplified Chinese interface. It sends one
ICMP echo request per interval to a host and logs each reply's size,
round-trip time and TTL, with a summary of each run, and lives in the
notification area.")
# The commit the package was built from, for the downloader's check (scripts/check-release.sh):
# `dpkg-deb --field <package> Description` shows it.
if(TESSIK_SOURCE_COMMIT)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\nThis package was built from commit ${TESSIK_SOURCE_COMMIT}.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSIK_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
include(${CMAKE_CURRENT_LIST_DIR}/ReproduciblePackage.cmake)
tessik_reproducible_package()
include(CPack)
