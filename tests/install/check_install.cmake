# Installs the build into a folder of its own (DESTDIR, prefix /usr) and
# checks what arrives: exactly the expected files, the program's link, the
# help document beside the program, the icon's size, valid desktop entries
# and no installed binary that still looks into the build folder.
#
# Called by ctest with BUILD_DIR, SOURCE_DIR, WORK_DIR, DESKTOP (0/1) and
# TOOLS (comma-separated tool targets the build has).

set(root ${WORK_DIR}/root)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${root})

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (is the whole build built?):\n${output}")
endif()

set(program_dir usr/libexec/quillet)
set(expected
  ${program_dir}/libqllink.so
  ${program_dir}/quillet5.hlp
  usr/share/doc/quillet/quillet5.html
  usr/share/applications/quillet.desktop
  usr/share/quillet/autostart/quillet.desktop
  usr/share/icons/hicolor/scalable/apps/quillet.svg
  usr/share/man/man1/quillet.1.gz)
if(DESKTOP)
  list(APPEND expected
    ${program_dir}/quillet
    ${program_dir}/libquillet-desktop.so
    ${program_dir}/libquillet-sound.so
    ${program_dir}/libquillet-watch.so
    ${program_dir}/quillet-replay-player.so
    usr/bin/quillet
    usr/share/icons/hicolor/32x32/apps/quillet.png)
endif()
string(REPLACE "," ";" tools "${TOOLS}")
foreach(tool IN LISTS tools)
  list(APPEND expected usr/bin/${tool})
endforeach()
foreach(page quillet-ini.1 quillet-replay.1 quillet-watch.1)
  list(APPEND expected usr/share/man/man1/${page}.gz)
endforeach()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT expected)
list(SORT installed)
set(missing ${expected})
list(REMOVE_ITEM missing ${installed})
set(unexpected ${installed})
list(REMOVE_ITEM unexpected ${expected})
set(problems "")
if(missing)
  string(REPLACE ";" "\n  " text "${missing}")
  string(APPEND problems "missing:\n  ${text}\n")
endif()
if(unexpected)
  string(REPLACE ";" "\n  " text "${unexpected}")
  string(APPEND problems "not expected:\n  ${text}\n")
endif()

# The link users start resolves to the program in its folder.
if(DESKTOP)
  if(NOT IS_SYMLINK ${root}/usr/bin/quillet)
    string(APPEND problems "usr/bin/quillet is not a symbolic link\n")
  else()
    file(READ_SYMLINK ${root}/usr/bin/quillet link)
    if(NOT link STREQUAL "../libexec/quillet/quillet")
      string(APPEND problems "usr/bin/quillet points to ${link}\n")
    endif()
    file(REAL_PATH ${root}/usr/bin/quillet real)
    if(NOT real STREQUAL "${root}/${program_dir}/quillet")
      string(APPEND problems "usr/bin/quillet resolves to ${real}\n")
    endif()
  endif()
endif()

# The menu entry names the installed program by its full path and asks KWin
# for its window list: KWin grants the list to the program an entry names so.
set(entry ${root}/usr/share/applications/quillet.desktop)
if(EXISTS ${entry})
  file(STRINGS ${entry} exec REGEX "^Exec=")
  file(STRINGS ${entry} interfaces REGEX "^X-KDE-Wayland-Interfaces=")
  if(NOT exec STREQUAL "Exec=/usr/bin/quillet")
    string(APPEND problems "the menu entry starts ${exec}, not Exec=/usr/bin/quillet\n")
  endif()
  if(NOT interfaces STREQUAL "X-KDE-Wayland-Interfaces=org_kde_plasma_window_management")
    string(APPEND problems "the menu entry does not ask KWin for its window list: ${interfaces}\n")
  endif()
endif()

# The help document beside the program is the HTML source under its
# configured name.
file(SHA256 ${SOURCE_DIR}/docs/help/quillet5.html source_hash)
if(EXISTS ${root}/${program_dir}/quillet5.hlp)
  file(SHA256 ${root}/${program_dir}/quillet5.hlp installed_hash)
  if(NOT source_hash STREQUAL installed_hash)
    string(APPEND problems "quillet5.hlp differs from docs/help/quillet5.html\n")
  endif()
endif()

# The theme's icon is a 32 x 32 PNG (width and height in the IHDR chunk).
set(png ${root}/usr/share/icons/hicolor/32x32/apps/quillet.png)
if(EXISTS ${png})
  file(READ ${png} header HEX LIMIT 24)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 16 size)
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT size STREQUAL "0000002000000020")
    string(APPEND problems "quillet.png is not a 32 x 32 PNG (${header})\n")
  endif()
endif()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  foreach(entry usr/share/applications/quillet.desktop usr/share/quillet/autostart/quillet.desktop)
    execute_process(COMMAND ${VALIDATE} ${root}/${entry} OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # Hints too: each is something a menu shows wrongly.
    if(out MATCHES "error:|warning:|hint:")
      string(APPEND problems "${entry}: ${out}\n")
    endif()
  endforeach()
endif()

# Nothing installed may look for libraries in the build folder.
find_program(READELF readelf)
if(READELF)
  foreach(file IN LISTS installed)
    if(IS_SYMLINK ${root}/${file})
      continue()
    endif()
    execute_process(COMMAND ${READELF} -d ${root}/${file} OUTPUT_VARIABLE dynamic ERROR_QUIET RESULT_VARIABLE not_elf)
    if(not_elf EQUAL 0 AND dynamic MATCHES "R(UN)?PATH[^\n]*${BUILD_DIR}")
      string(APPEND problems "${file} keeps a library path into the build folder\n")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "installation into ${root}:\n${problems}")
endif()
list(LENGTH installed count)
message(STATUS "installed ${count} files as expected into ${root}")
file(REMOVE_RECURSE ${WORK_DIR})
