# cmake --install and the Debian package.
#
# Layout below the prefix:
#   lib/kv615abc/                 the program folder: KV615ABC, KV615ABC_Factory (a link: the
#                                 edition follows the name), kv615ctl, kv615-sim, SystemIni/,
#                                 Help/, icons/. Not writable by users, so the program keeps
#                                 settings and history files in ~/.local/share/kv615abc/.
#   bin/                          links to the four programs
#   share/applications/           one .desktop file per edition
#   share/icons/hicolor/scalable/ the icon
#   share/metainfo/               AppStream metadata
#   share/man/man1/               kv615ctl.1, kv615-sim.1
#   share/bash-completion/        completion for kv615ctl
#   lib/udev/rules.d/             access to the loggers' USB bridges
#   lib/systemd/user/             kv615-watch.service (off until a user enables it)
if(NOT TARGET KV615ABC OR WIN32)
    return()
endif()

include(GNUInstallDirs)
set(KV615_INSTALL_APPDIR "lib/kv615abc" CACHE STRING "Program folder, relative to the prefix")
set(KV615_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Folder of udev rules, relative to the prefix")
set(KV615_SYSTEMD_USER_DIR "lib/systemd/user" CACHE STRING "Folder of systemd user units, relative to the prefix")
set(KV615_APP_ID org.kv615.kv615abc)
set(pkg ${CMAKE_SOURCE_DIR}/packaging/linux)

install(TARGETS KV615ABC kv615ctl kv615-sim RUNTIME DESTINATION ${KV615_INSTALL_APPDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/SystemIni DESTINATION ${KV615_INSTALL_APPDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons DESTINATION ${KV615_INSTALL_APPDIR}
    FILES_MATCHING PATTERN "*.png")
foreach(pdf Manual.PDF Manual_2052.PDF Manual_1028.PDF)
    install(FILES ${KV615_BIN_DIR}/Help/${pdf} DESTINATION ${KV615_INSTALL_APPDIR}/Help OPTIONAL)
endforeach()

# Links: the factory edition beside the program, and the four programs on the PATH. Relative, so
# the tree can be moved (DESTDIR, packaging).
file(RELATIVE_PATH bin_to_app /p/${CMAKE_INSTALL_BINDIR} /p/${KV615_INSTALL_APPDIR})
install(CODE "
    set(app \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KV615_INSTALL_APPDIR}\")
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK KV615ABC \"\${app}/KV615ABC_Factory\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${app}/KV615ABC_Factory\")
    foreach(name KV615ABC KV615ABC_Factory kv615ctl kv615-sim)
        message(STATUS \"Installing link: \${bin}/\${name}\")
        file(CREATE_LINK ${bin_to_app}/\${name} \"\${bin}/\${name}\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bin}/\${name}\")
    endforeach()
")

install(FILES ${pkg}/${KV615_APP_ID}.desktop ${pkg}/${KV615_APP_ID}_factory.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pkg}/${KV615_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${pkg}/${KV615_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pkg}/kv615ctl.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME kv615ctl)
install(FILES ${pkg}/70-kv615-loggers.rules DESTINATION ${KV615_UDEV_RULES_DIR})
install(FILES ${pkg}/kv615-watch.service DESTINATION ${KV615_SYSTEMD_USER_DIR})

# Manual pages, compressed as Debian keeps them (-n: no time stamp, so builds are reproducible).
set(man_pages)
foreach(page kv615ctl.1 kv615-sim.1)
    set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${gz}
        COMMAND ${CMAKE_COMMAND} -E copy ${pkg}/${page} ${CMAKE_BINARY_DIR}/man/${page}
        COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/${page}
        DEPENDS ${pkg}/${page}
        VERBATIM)
    list(APPEND man_pages ${gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: cpack -G DEB (or scripts/package). Its dependencies are computed from the
# programs' libraries by dpkg-shlibdeps; Qt's platform plugins come with libqt6gui6.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv615-analyzer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KV615 Analyzer")
set(CPACK_PACKAGE_CONTACT "KV615 Analyzer developers <kv615-analyzer@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop program for KV615 USB data loggers")
set(CPACK_PACKAGE_DESCRIPTION
    "KV615 Analyzer connects to KV615 temperature, humidity and pressure data loggers, reads and\n\
writes their settings, downloads and keeps every sample, and shows them as a tree of data sets,\n\
a table and a chart with statistics, excursions and mean kinetic temperature. It exports CSV and\n\
text files, pictures, printed charts and PDF reports. kv615ctl does the same from scripts and\n\
downloads many loggers at once; kv615-sim emulates a logger for trying the program.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt SQL loads its drivers as plug-ins, which dpkg-shlibdeps cannot see: the site archive needs
# the SQLite driver always (its default archive file) and the PostgreSQL driver for a site's server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
configure_file(${pkg}/postinst ${CMAKE_BINARY_DIR}/debian/postinst COPYONLY)
configure_file(${pkg}/postinst ${CMAKE_BINARY_DIR}/debian/postrm COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
