# The Linux release package: `cmake --build --preset linux --target package` writes
# tessik_<version>_amd64.deb and tessik_<version>_amd64.deb.sha256 into the build folder.
#
#   /usr/bin/tessik
#   /usr/share/applications/example.tessik.Tessik.desktop     the menu entry ("Ovra网络测试器")
#   /usr/share/icons/hicolor/<N>x<N>/apps/tessik.png          N = 16, 32, 48, 128, 256, drawn by
#                                                              resources/icons/icongen.cpp
#   /usr/share/metainfo/example.tessik.Tessik.metainfo.xml    the AppStream description
#   /usr/share/doc/tessik/copyright                           the licence
#
# The package's dependencies come from dpkg-shlibdeps' scan of the executable, so they name
# the Qt and C++ runtime packages of the Debian release it was built on; CPack adds them to the
# ones named here. A plain Debian has no font for Chinese, so the package depends on one of
# three (the program takes whichever is installed), and it recommends Qt's Wayland platform.
include(GNUInstallDirs)

set(TESSIK_APP_ID example.tessik.Tessik)
set(TESSIK_HOMEPAGE "http://tessik.example")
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
add_custom_command(OUTPUT ${_tessik_icons}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_tessik_icon_dir}
  COMMAND tessik_icongen --app-icons ${_tessik_icon_dir}
  DEPENDS tessik_icongen
  COMMENT "Drawing the application icon for the icon theme")
add_custom_target(tessik_app_icons ALL DEPENDS ${_tessik_icons})

configure_file(${PROJECT_SOURCE_DIR}/resources/linux/${TESSIK_APP_ID}.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/${TESSIK_APP_ID}.metainfo.xml @ONLY)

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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR Brandel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brandel <ovra@tessik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ovra网络测试器, a small ICMP network tester")
set(CPACK_PACKAGE_DESCRIPTION
  "A small network tester with a Simplified Chinese interface. It sends one ICMP echo
request per interval to a host and logs each reply's size, round-trip time and TTL,
with a summary of each run, and lives in the notification area.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSIK_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
