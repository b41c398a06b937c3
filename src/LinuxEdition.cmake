# The Linux edition (preset linux): the form library on Qt 6 Widgets, the desktop's services,
# and the program `tessik` on them. Included from src/CMakeLists.txt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)

# The pictures: our own icon generator, built for the host, writes them as PNG files and as a
# source with their bytes, which the program links in (no files to find at run time).
add_executable(tessik_icongen ${PROJECT_SOURCE_DIR}/resources/icons/icongen.cpp)
tessik_warnings(tessik_icongen)
set(TESSIK_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(TESSIK_EMBEDDED_IMAGES ${CMAKE_CURRENT_BINARY_DIR}/generated/EmbeddedImages.cpp)
add_custom_command(
  OUTPUT ${TESSIK_EMBEDDED_IMAGES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSIK_ICON_DIR} ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND tessik_icongen --png ${TESSIK_ICON_DIR}
  COMMAND tessik_icongen --embed ${TESSIK_EMBEDDED_IMAGES}
  DEPENDS tessik_icongen
  COMMENT "Drawing the program's pictures"
  VERBATIM)

file(GLOB TESSIK_QT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/forms/qt/*.cpp)
add_library(tessik_forms_qt STATIC ${TESSIK_QT_SOURCES} ${TESSIK_EMBEDDED_IMAGES})
target_link_libraries(tessik_forms_qt PUBLIC tessik_core Qt6::Widgets)
# Qt's signal and slot words stay out of our names; no moc is needed.
target_compile_definitions(tessik_forms_qt PUBLIC QT_NO_KEYWORDS)
tessik_warnings(tessik_forms_qt)

# One version number, project(VERSION): version.h, as for the Windows version block.
set(TESSIK_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/resources/version.h.in ${TESSIK_GENERATED_DIR}/version.h @ONLY)
add_library(tessik_util_posix STATIC ${CMAKE_CURRENT_SOURCE_DIR}/util/linux/BuildVersionInfo.cpp)
target_include_directories(tessik_util_posix PRIVATE ${TESSIK_GENERATED_DIR})
target_link_libraries(tessik_util_posix PUBLIC tessik_core)
tessik_warnings(tessik_util_posix)

# Until the Linux echo service and resolver are built: stand-ins (src/app/QtMain.cpp names them).
add_library(tessik_standin STATIC ${CMAKE_CURRENT_SOURCE_DIR}/app/standin/StandInServices.cpp)
target_link_libraries(tessik_standin PUBLIC tessik_core Qt6::Core)
target_compile_definitions(tessik_standin PUBLIC QT_NO_KEYWORDS)
tessik_warnings(tessik_standin)

add_executable(tessik ${CMAKE_CURRENT_SOURCE_DIR}/app/QtMain.cpp)
target_link_libraries(tessik PRIVATE tessik_forms_qt tessik_util_posix tessik_standin)
tessik_warnings(tessik)
