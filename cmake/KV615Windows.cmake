# The Windows build (mingw-w64, cross-built on Debian by scripts/build-windows): the program folder
# build-win/bin/ made complete (Qt's DLLs and plug-ins beside the programs, as windeployqt lays
# them out), the install rules, and the installer (NSIS) and zip that cpack makes from them.
#
# Installed layout: one folder (C:\Program Files\KV615 Analyzer\) holding KV615ABC.exe,
# KV615ABC_Factory.exe (a copy: the edition follows the file name), kv615ctl.exe, the DLLs, the
# plug-in folders, SystemIni\, Help\ and icons\. Users cannot write there, so the program keeps
# settings and history files in %LOCALAPPDATA%\kv615abc\, which the uninstaller never touches.
if(NOT WIN32)
    return()
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_dir ${libgcc} DIRECTORY)
get_filename_component(qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
find_file(KV615_WINPTHREAD_DLL libwinpthread-1.dll
    PATHS /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KV615_WINPTHREAD_DLL)
    message(FATAL_ERROR "The mingw-w64 runtime (libwinpthread-1.dll) was not found: "
                        "install g++-mingw-w64-x86-64-posix")
endif()

# The version resource and the manifest of every program: Windows 10 and later, and UTF-8 as the
# code page of the narrow Windows and C library calls, so that a path handed to open() or stat()
# as UTF-8 names the file it names on Linux.
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${CMAKE_BINARY_DIR}/program.rc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.manifest ${CMAKE_BINARY_DIR}/program.manifest COPYONLY)
get_property(all_targets DIRECTORY ${CMAKE_SOURCE_DIR}/src PROPERTY BUILDSYSTEM_TARGETS)
get_property(tool_targets DIRECTORY ${CMAKE_SOURCE_DIR}/tools PROPERTY BUILDSYSTEM_TARGETS)
get_property(test_targets DIRECTORY ${CMAKE_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
foreach(target ${all_targets} ${tool_targets} ${test_targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/program.rc)
    endif()
endforeach()

set(KV615_WIN_DLLS
    ${qt_prefix}/bin/Qt6Core.dll ${qt_prefix}/bin/Qt6Gui.dll ${qt_prefix}/bin/Qt6Widgets.dll
    ${qt_prefix}/bin/Qt6PrintSupport.dll ${qt_prefix}/bin/Qt6Sql.dll ${qt_prefix}/bin/Qt6SerialPort.dll
    ${qt_prefix}/bin/libQCustomPlotQt6.dll ${qt_prefix}/bin/libpq.dll
    ${gcc_dir}/libstdc++-6.dll ${gcc_dir}/libgcc_s_seh-1.dll ${KV615_WINPTHREAD_DLL})
# Plug-ins by folder; offscreen is for tests and scripted runs without a desktop.
set(KV615_WIN_PLUGINS
    platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
    imageformats/qico.dll imageformats/qjpeg.dll imageformats/qgif.dll
    sqldrivers/qsqlite.dll sqldrivers/qsqlpsql.dll)

set(copy_commands)
foreach(dll ${KV615_WIN_DLLS} ${qt_prefix}/bin/Qt6Test.dll)
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dll} ${KV615_BIN_DIR}/)
endforeach()
foreach(plugin ${KV615_WIN_PLUGINS})
    get_filename_component(folder ${plugin} DIRECTORY)
    list(APPEND copy_commands
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KV615_BIN_DIR}/${folder}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${qt_prefix}/plugins/${plugin} ${KV615_BIN_DIR}/${folder}/)
endforeach()
add_custom_target(windows_runtime ALL ${copy_commands}
    COMMENT "Copying Qt's and the compiler's DLLs and Qt's plug-ins into the program folder")

if(NOT TARGET KV615ABC)
    return()
endif()

install(TARGETS KV615ABC kv615ctl RUNTIME DESTINATION .)
install(FILES ${KV615_BIN_DIR}/KV615ABC_Factory.exe ${KV615_WIN_DLLS} DESTINATION .)
foreach(plugin ${KV615_WIN_PLUGINS})
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${qt_prefix}/plugins/${plugin} DESTINATION ${folder})
endforeach()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/SystemIni DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons DESTINATION . FILES_MATCHING PATTERN "*.png")
foreach(pdf Manual.PDF Manual_2052.PDF Manual_1028.PDF)
    install(FILES ${KV615_BIN_DIR}/Help/${pdf} DESTINATION Help OPTIONAL)
endforeach()

# cpack -G "NSIS;ZIP" (scripts/build-windows): kv615-analyzer-VERSION-win64.exe and .zip.
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME kv615-analyzer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KV615 Analyzer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop program for KV615 USB data loggers")
set(CPACK_PACKAGE_FILE_NAME kv615-analyzer-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "KV615 Analyzer")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "KV615 Analyzer")
set(CPACK_STRIP_FILES ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME "KV615 Analyzer ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "KV615 Analyzer")
# The programs lie in the installation folder itself, not in a bin\ below it.
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_PACKAGE_EXECUTABLES
    "KV615ABC" "KV615 Analyzer"
    "KV615ABC_Factory" "KV615 Analyzer (factory edition)")
set(CPACK_NSIS_MENU_LINKS "Help/Manual.PDF" "KV615 Analyzer manual")
set(CPACK_NSIS_INSTALLED_ICON_NAME "KV615ABC.exe")
# An earlier version is removed first. Its uninstaller removes only the files it installed: the
# settings and history files in %LOCALAPPDATA%\kv615abc (or a data\ folder a user made beside the
# programs) stay.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/packaging/windows/about.txt)
include(CPack)
