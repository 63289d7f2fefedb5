# INCLUDE_DIRS: the include folders of the logic libraries; SOURCE_DIR: the
# source tree. Fails when a header of platform/linux or forms/qt could be
# found from one of those folders, when a header there is defined by a
# source of platform/linux or forms/qt (a back-end's header in the logic's
# sight), or when a source of the logic includes a header of a GUI or
# desktop library.
cmake_minimum_required(VERSION 3.25)
set(problems "")

file(GLOB_RECURSE desktop_headers LIST_DIRECTORIES false
  ${SOURCE_DIR}/platform/linux/*.h ${SOURCE_DIR}/forms/qt/*.h)
list(REMOVE_DUPLICATES INCLUDE_DIRS)
foreach(dir IN LISTS INCLUDE_DIRS)
  foreach(header IN LISTS desktop_headers)
    string(FIND "${header}" "${dir}/" at)
    if(at EQUAL 0)
      string(APPEND problems "${header} can be included from the logic's folder ${dir}\n")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE desktop_sources LIST_DIRECTORIES false
  ${SOURCE_DIR}/platform/linux/*.cpp ${SOURCE_DIR}/forms/qt/*.cpp)
set(desktop_source_names "")
foreach(source IN LISTS desktop_sources)
  get_filename_component(name ${source} NAME_WE)
  list(APPEND desktop_source_names ${name})
endforeach()
foreach(dir IN LISTS INCLUDE_DIRS)
  file(GLOB_RECURSE seen LIST_DIRECTORIES false ${dir}/*.h)
  foreach(header IN LISTS seen)
    get_filename_component(name ${header} NAME_WE)
    if(name IN_LIST desktop_source_names)
      string(APPEND problems "${header} is defined in the desktop back-end (${name}.cpp) but the logic can include it\n")
    endif()
  endforeach()
endforeach()

set(logic_folders engine config about forms/core forms/include platform/base platform/core platform/include
  platform/profile)
set(desktop_include "#[ \t]*include[ \t]*<(Q[A-Za-z]*|qt[^>]*|xcb/[^>]*|atspi[^>]*|glib[^>]*|gio/[^>]*|pulse/[^>]*|sndfile[^>]*|X11/[^>]*)>")
foreach(folder IN LISTS logic_folders)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "${desktop_include}")
    foreach(line IN LISTS lines)
      string(APPEND problems "${source}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "The logic reaches above its layer:\n${problems}")
endif()
