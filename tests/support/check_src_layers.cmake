# Checks that every file of src/ includes only headers of its own room and of the rooms of the
# layers below it. Run as:
#   cmake -DSRC_DIR=<src> "-DLAYERS=data/text;data/desktop;...;kit;exchange,maintenance;shell"
#         -P check_src_layers.cmake
# LAYERS lists the layers lowest first; a layer is one room or several joined by "," (rooms side
# by side, which never include each other). A room is a folder under SRC_DIR. The files directly
# in SRC_DIR (the program's entry) sit above every layer. Headers are included by their bare
# name, so a header is known by its file name: a generated form header "ui_<Name>.h" belongs to
# the room of "<Name>.h". Both forms of include are read: every room is on the include path, so
# <Name.h> finds a room's header as "Name.h" does; a name that is no room's header (Qt's, a client
# library's, the standard library's) is not looked at. Fails with the list of the includes that
# go upwards or sideways, and with any source file that lies in no room.
if(NOT SRC_DIR OR NOT LAYERS)
  message(FATAL_ERROR "SRC_DIR and LAYERS are required")
endif()

set(problems "")
set(rooms "")

# Which room and layer each header lives in.
set(level 0)
foreach(layer IN LISTS LAYERS)
  string(REPLACE "," ";" layer_rooms "${layer}")
  foreach(room IN LISTS layer_rooms)
    if(NOT IS_DIRECTORY "${SRC_DIR}/${room}")
      message(FATAL_ERROR "no room ${room} under ${SRC_DIR}")
    endif()
    list(APPEND rooms "${room}")
    set("level_of_room_${room}" ${level})
    file(GLOB headers RELATIVE "${SRC_DIR}/${room}" "${SRC_DIR}/${room}/*.h")
    foreach(header IN LISTS headers)
      if(DEFINED "room_of_${header}")
        # Every room is on the include path: the same name in two rooms would be ambiguous.
        list(APPEND problems "${header} is in two rooms: ${room_of_${header}} and ${room}")
      endif()
      set("room_of_${header}" "${room}")
      set("level_of_${header}" ${level})
      set("room_of_ui_${header}" "${room}")
      set("level_of_ui_${header}" ${level})
    endforeach()
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()
set(top_level ${level})

# Every source file of src/ with the room it belongs to.
file(GLOB_RECURSE sources RELATIVE "${SRC_DIR}" "${SRC_DIR}/*.h" "${SRC_DIR}/*.cpp")
set(files_seen 0)
foreach(source IN LISTS sources)
  get_filename_component(folder "${source}" DIRECTORY)
  if(folder STREQUAL "")
    set(room "")
    set(source_level ${top_level})
  elseif(DEFINED "level_of_room_${folder}")
    set(room "${folder}")
    set(source_level ${level_of_room_${folder}})
  else()
    list(APPEND problems "${source} is in no room")
    continue()
  endif()
  math(EXPR files_seen "${files_seen} + 1")
  file(STRINGS "${SRC_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" header "${line}")
    get_filename_component(header "${header}" NAME)
    if(NOT DEFINED "level_of_${header}")
      continue() # a header of Qt's, of a client library or of the standard library
    endif()
    if(room_of_${header} STREQUAL room)
      continue()
    endif()
    if(NOT level_of_${header} LESS source_level)
      if(level_of_${header} EQUAL source_level)
        set(how "a room beside it")
      else()
        set(how "a higher room")
      endif()
      list(APPEND problems "${source} includes ${room_of_${header}}/${header} (${how})")
    endif()
  endforeach()
endforeach()

if(files_seen EQUAL 0)
  message(FATAL_ERROR "no file found under ${SRC_DIR}")
endif()
if(problems)
  list(JOIN problems "\n  " shown)
  message(FATAL_ERROR "includes that break the layers of src:\n  ${shown}")
endif()
list(LENGTH rooms room_count)
message(STATUS "${files_seen} files in ${room_count} rooms, every include at its own layer or below")
