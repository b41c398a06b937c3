# The release package: `cmake --build --preset windows --target package` writes
# tessik-<version>-win64.zip (tessik.exe, README.md, LICENSE.txt, in a folder of the same
# name) and tessik-<version>-win64.zip.sha256 beside it, in the build folder.
# The version is the project's one, from project(VERSION ...). Two builds of one commit give
# the same zip, byte for byte (cmake/ReproduciblePackage.cmake; README, "Checking a release").
install(TARGETS tessik RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
# .txt so that a double click on Windows opens it.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR Brandel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ovra网络测试器, a small network tester for Windows")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The build keeps its symbols for debugging; the download does not need them (about 60% smaller).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/ReproduciblePackage.cmake)
tessik_reproducible_package()
include(CPack)
