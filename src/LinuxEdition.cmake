# The Linux edition (preset linux): the form library on Qt 6 Widgets, the desktop's services,
# and the program `tessik` on them. Included from src/CMakeLists.txt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets DBus)
# The XEmbed tray's selection is watched on Qt's own X connection (xcb), whose default screen
# Xlib names.
find_package(X11 REQUIRED)

# The pictures: our own icon generator, built for the host, writes them as a source with
# their PNG bytes, which the program links in (no files to find at run time).
add_executable(tessik_icongen ${PROJECT_SOURCE_DIR}/resources/icons/icongen.cpp)
tessik_warnings(tessik_icongen)
set(TESSIK_EMBEDDED_IMAGES ${CMAKE_CURRENT_BINARY_DIR}/generated/EmbeddedImages.cpp)
add_custom_command(
  OUTPUT ${TESSIK_EMBEDDED_IMAGES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND tessik_icongen --embed ${TESSIK_EMBEDDED_IMAGES}
  DEPENDS tessik_icongen
  COMMENT "Drawing the program's pictures"
  VERBATIM)

# The form library's Qt part, with the pictures it finds by name. Qt's signal and slot words
# stay out of our names; no moc is needed.
tessik_unit(forms_qt SOURCES
  forms/qt/DBusMenuExport.cpp forms/qt/DBusMenuExport.h
  forms/qt/EmbeddedImages.h ${TESSIK_EMBEDDED_IMAGES}
  forms/qt/QtBackend.cpp forms/qt/QtBackend.h
  forms/qt/QtFonts.cpp forms/qt/QtFonts.h
  forms/qt/QtControlPeer.cpp
  forms/qt/QtFormPeer.cpp
  forms/qt/QtPeers.h
  forms/qt/QtWidgets.cpp forms/qt/QtWidgets.h
  forms/qt/QtShell.cpp forms/qt/QtShell.h
  forms/qt/QtText.h
  forms/qt/SessionInstance.cpp forms/qt/SessionInstance.h
  forms/qt/SettingsFile.cpp forms/qt/SettingsFile.h
  forms/qt/SettingsFileAccess.cpp forms/qt/SettingsFileAccess.h
  forms/qt/StatusNotifierItem.cpp forms/qt/StatusNotifierItem.h
  forms/qt/TrayHostWatch.cpp forms/qt/TrayHostWatch.h
  LINKS tessik::forms Qt6::Widgets Qt6::DBus X11::X11 X11::xcb)
target_compile_definitions(tessik_forms_qt PUBLIC QT_NO_KEYWORDS)

# One version number, project(VERSION): version.h, as for the Windows version block.
set(TESSIK_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/resources/version.h.in ${TESSIK_GENERATED_DIR}/version.h @ONLY)
tessik_unit(util_linux SOURCES
  util/linux/BuildVersionInfo.cpp util/linux/BuildVersionInfo.h
  LINKS tessik::util)
target_include_directories(tessik_util_linux PRIVATE ${TESSIK_GENERATED_DIR})

add_executable(tessik ${CMAKE_CURRENT_SOURCE_DIR}/app/QtMain.cpp)
target_link_libraries(tessik PRIVATE tessik::app tessik::app_linux tessik::forms_qt tessik::util_linux tessik::probe_linux)
# The program's own name on the session bus (one program per session): its desktop id.
target_compile_definitions(tessik PRIVATE TESSIK_SESSION_BUS_NAME="example.tessik.tessik")
tessik_warnings(tessik)
