# Checks that every #include "..." in a library under src/ names a header of
# the library itself or of a library it links, directly or through another.
#   cmake -DMANIFEST=<build>/library_manifest.cmake -DSOURCE_DIR=<src> -P check_includes.cmake
# The manifest is written by the configuration (cmake/Veskar.cmake).  An
# include is looked up as the compiler does: next to the including file,
# then under src/; a name without a directory that is found in neither is a
# generated header of the library's own build directory.
cmake_minimum_required(VERSION 3.20)
include(${MANIFEST})

# Which library each source directory belongs to.
foreach(lib ${VESKAR_LIBRARIES})
  foreach(dir ${VESKAR_DIRS_${lib}})
    set(OWNER_${dir} ${lib})
  endforeach()
endforeach()

# What each library may use: itself and everything it links, transitively.
foreach(lib ${VESKAR_LIBRARIES})
  set(reach ${lib})
  set(work ${VESKAR_LINKS_${lib}})
  while(work)
    list(POP_FRONT work next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND work ${VESKAR_LINKS_${next}})
    endif()
  endwhile()
  set(REACH_${lib} ${reach})
endforeach()

set(faults)
foreach(lib ${VESKAR_LIBRARIES})
  foreach(dir ${VESKAR_DIRS_${lib}})
    file(GLOB files ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.hpp ${SOURCE_DIR}/${dir}/*.cpp
         ${SOURCE_DIR}/${dir}/*.y ${SOURCE_DIR}/${dir}/*.l)
    foreach(file ${files})
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
      foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" name "${line}")
        if(EXISTS ${SOURCE_DIR}/${dir}/${name})
          get_filename_component(target ${SOURCE_DIR}/${dir}/${name} ABSOLUTE)
        elseif(EXISTS ${SOURCE_DIR}/${name})
          get_filename_component(target ${SOURCE_DIR}/${name} ABSOLUTE)
        elseif(NOT name MATCHES "/")
          continue()  # generated next to the library's build files
        else()
          list(APPEND faults "${shown}: \"${name}\" is not found")
          continue()
        endif()
        get_filename_component(home ${target} DIRECTORY)
        file(RELATIVE_PATH home ${SOURCE_DIR} ${home})
        set(owner "${OWNER_${home}}")
        if(owner STREQUAL "")
          list(APPEND faults "${shown}: \"${name}\" belongs to no library")
        elseif(NOT owner IN_LIST REACH_${lib})
          list(APPEND faults "${shown}: \"${name}\" is a header of ${owner}, which ${lib} does not link")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Includes across the library graph:\n${text}")
endif()
list(LENGTH VESKAR_LIBRARIES count)
message(STATUS "Includes of ${count} libraries follow what they link")
