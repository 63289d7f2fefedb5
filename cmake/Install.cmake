# Installation and the Debian package.
#
# Everything the program needs beside itself goes into one folder,
# <libexecdir>/quillet: the launcher `quillet`, the desktop program it loads
# (libquillet-desktop.so), its sound module (libquillet-sound.so) and its
# message watch's module (libquillet-watch.so), the
# instance link library libqllink.so, the sound player that quillet-replay
# --play loads (quillet-replay-player.so) and the help document quillet5.hlp. The program finds them through /proc/self/exe,
# which resolves the symbolic link <bindir>/quillet that users start. The
# tools go into <bindir>; the menu entry, the autostart entry and the icons
# into <datadir>. Only targets that this build defines are installed, so a
# build without the desktop installs what it has.
#
#   cmake --install BUILD [--prefix /usr]      install
#   cd BUILD && cpack -G DEB                    build quillet_<version>_<arch>.deb

set(QUILLET_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quillet)
set(QUILLET_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quillet)

add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${CMAKE_BINARY_DIR}/packaging)

# The program's folder.
foreach(_target quillet quillet-desktop quillet-sound quillet-watch-module qllink quillet-replay-player)
  if(TARGET ${_target})
    install(TARGETS ${_target}
      RUNTIME DESTINATION ${QUILLET_PROGRAM_DIR}
      LIBRARY DESTINATION ${QUILLET_PROGRAM_DIR}
      NAMELINK_SKIP)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/help/quillet5.html
  DESTINATION ${QUILLET_PROGRAM_DIR} RENAME quillet5.hlp)

# <bindir>/quillet, a relative link so the installed tree can be moved whole
# (DESTDIR, the package's staging folder).
if(TARGET quillet)
  file(RELATIVE_PATH _quillet_link_target /${CMAKE_INSTALL_BINDIR} /${QUILLET_PROGRAM_DIR}/quillet)
  install(CODE "
    set(_bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${_bindir}\")
    message(STATUS \"Installing: \${_bindir}/quillet -> ${_quillet_link_target}\")
    file(CREATE_LINK \"${_quillet_link_target}\" \"\${_bindir}/quillet\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillet\")
  ")
endif()

# The tools. quillet-ini and quillet-watch install themselves with their own
# rules; the rest are installed here.
foreach(_tool quillet-replay)
  if(TARGET ${_tool})
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages, compressed as Debian's policy asks (-n: no time stamp, so
# the same page always gives the same file).
set(_man_pages)
foreach(_page quillet.1 quillet-ini.1 quillet-replay.1 quillet-watch.1)
  set(_source ${PROJECT_SOURCE_DIR}/docs/man/${_page})
  set(_packed ${CMAKE_BINARY_DIR}/man/${_page}.gz)
  add_custom_command(OUTPUT ${_packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9nc ${_source} > ${_packed}
    DEPENDS ${_source} VERBATIM)
  list(APPEND _man_pages ${_packed})
endforeach()
add_custom_target(quillet_man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The help document again, where documentation is looked for.
install(FILES ${PROJECT_SOURCE_DIR}/docs/help/quillet5.html DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillet)

# The desktop: the menu entry, the autostart entry (users enable it by copying
# it to ~/.config/autostart) and the icon.
# The menu entry names the program by its full path, as installed under the
# prefix of the installation (cmake --install --prefix may change it): KWin
# lets a program read its window list only when an entry listing that
# interface names the program so.
install(CODE "
  set(_applications \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/quillet.desktop\" _entry)
  string(REPLACE \"\nExec=quillet\n\" \"\nExec=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillet\n\" _entry \"\${_entry}\")
  message(STATUS \"Installing: \${_applications}/quillet.desktop\")
  file(WRITE \"\${_applications}/quillet.desktop\" \"\${_entry}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/quillet.desktop\")
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/autostart/quillet.desktop DESTINATION ${QUILLET_SHARE_DIR}/autostart)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/quillet.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
if(QUILLET_ICON_PNG)
  install(FILES ${QUILLET_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME quillet.png)
endif()

# The installation's own test: installs into a folder of its own and checks
# the list of files.
if(QUILLET_BUILD_TESTS)
  set(_quillet_expect_tools "")
  foreach(_tool quillet-ini quillet-replay quillet-watch)
    if(TARGET ${_tool})
      list(APPEND _quillet_expect_tools ${_tool})
    endif()
  endforeach()
  string(REPLACE ";" "," _quillet_expect_tools "${_quillet_expect_tools}")
  add_test(NAME install_file_list
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/install-test
      -DDESKTOP=$<BOOL:${QUILLET_BUILD_DESKTOP}>
      -DTOOLS=${_quillet_expect_tools}
      -P ${PROJECT_SOURCE_DIR}/tests/install/check_install.cmake)
  set_tests_properties(install_file_list PROPERTIES LABELS install)
endif()

# The Debian package: built from the installed tree, with its library
# dependencies worked out by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Varnolex")
set(CPACK_PACKAGE_CONTACT "Quillet maintainers <quillet@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sounds for program starts and ends and for button clicks")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillet stays on the desktop as an icon and plays a sound when a chosen\nprogram starts, another when it ends, and a sound when a button with a\ngiven caption is clicked in any program. A sound is a .wav file or a\nfolder of them, one picked at random each time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the sound played for a file that cannot be
# played, the viewer of the help document, and the accessibility bus that
# button captions are read through.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "sound-theme-freedesktop")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, at-spi2-core")
include(CPack)
