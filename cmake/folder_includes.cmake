# The folder include check: reads every source of the program's folders and fails when a folder
# includes a folder that comes after it in the layer order, or when two folders include each other.
#   cmake -DQX_SOURCE_DIR=<tree> "-DQX_FOLDERS=platform;config;..." -P folder_includes.cmake
# QX_FOLDERS is the layer order, lowest first, as the top-level CMakeLists.txt gives it.
cmake_minimum_required(VERSION 3.20)
if(NOT QX_SOURCE_DIR OR NOT QX_FOLDERS)
  message(FATAL_ERROR "folder_includes.cmake needs QX_SOURCE_DIR and QX_FOLDERS")
endif()

set(failures "")
set(index 0)
foreach(folder ${QX_FOLDERS})
  set(rank_${folder} ${index})
  math(EXPR index "${index} + 1")
endforeach()

# For each folder, the folders it includes and one file that shows each.
foreach(folder ${QX_FOLDERS})
  set(uses_${folder} "")
  file(GLOB_RECURSE sources ${QX_SOURCE_DIR}/${folder}/*.cpp ${QX_SOURCE_DIR}/${folder}/*.h)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" used "${line}")
      if(used STREQUAL folder OR NOT DEFINED rank_${used})
        continue()
      endif()
      if(NOT used IN_LIST uses_${folder})
        list(APPEND uses_${folder} ${used})
        file(RELATIVE_PATH shown ${QX_SOURCE_DIR} ${source})
        set(where_${folder}_${used} ${shown})
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(folder ${QX_FOLDERS})
  foreach(used ${uses_${folder}})
    if(rank_${used} GREATER rank_${folder})
      string(APPEND failures
             "  ${folder}/ includes ${used}/, a higher layer (${where_${folder}_${used}})\n")
    endif()
    if(folder IN_LIST uses_${used} AND folder STRLESS used)
      string(APPEND failures "  ${folder}/ and ${used}/ include each other (${where_${folder}_${used}}"
             ", ${where_${used}_${folder}})\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Folder include check failed:\n${failures}")
endif()
