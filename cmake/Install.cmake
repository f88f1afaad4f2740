# What `cmake --install` puts in place, and the Debian package that CPack makes of it
# (scripts/package.sh builds and checks it).
include(GNUInstallDirs)

install(TARGETS rowsifter rowsifter-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/rowsifter.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/com.example.rowsifter.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/rowsifter.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/icons/rowsifter-48.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME rowsifter.png)
install(FILES data/icons/rowsifter-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME rowsifter.png)

# Manual pages, compressed as Debian keeps them.
set(ROWSIFTER_WINDOW_MANUAL ${CMAKE_BINARY_DIR}/rowsifter.1.gz)
add_custom_command(
    OUTPUT ${ROWSIFTER_WINDOW_MANUAL}
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/rowsifter.1 > ${ROWSIFTER_WINDOW_MANUAL}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/rowsifter.1)
add_custom_target(rowsifter-manual ALL DEPENDS ${ROWSIFTER_WINDOW_MANUAL})
install(FILES ${ROWSIFTER_WINDOW_MANUAL} ${CMAKE_BINARY_DIR}/cli/rowsifter-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(ROWSIFTER_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(
    OUTPUT ${ROWSIFTER_CHANGELOG}
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/changelog > ${ROWSIFTER_CHANGELOG}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog)
add_custom_target(rowsifter-changelog ALL DEPENDS ${ROWSIFTER_CHANGELOG})
# Debian keeps them under the package's own name.
install(FILES data/copyright ${ROWSIFTER_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rowsifter)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rowsifter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Rowsifter developers <rowsifter@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and remove duplicate rows in a SQLite table")
set(CPACK_PACKAGE_DESCRIPTION
    "Rowsifter opens a SQLite database file, lists the rows of a table whose\n"
    "value in a chosen field occurs more than once, and deletes the duplicates in\n"
    "one transaction, keeping the row with the largest id for each value. It\n"
    "previews, counts and edits rows and runs free SQL. The command-line companion\n"
    "rowsifter-cli does the same work from scripts, over one field or several,\n"
    "and also finds near duplicates: values that differ only in letter case,\n"
    "width, accents, blanks, punctuation or the order of their words.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.com/")
# Libraries as the binaries need them (SQLite, ICU, Qt), and the Song-style face that stands in
# for 宋体.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
