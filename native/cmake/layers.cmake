# The folders of src/ are layers: base at the bottom; shell, system_audio and offline_whisper on
# base; lib on top. Link lines keep a target from calling a layer it must not depend on; this
# check catches what a link line cannot see: a header-only include from such a layer.
#
# vev_forbid_includes(<folder under src> FORBID <folder>... [EXCEPT <subfolder>...])
# fails the configuration when a file under the folder includes "<forbidden folder>/...".
function(vev_forbid_includes folder)
  cmake_parse_arguments(ARG "" "" "FORBID;EXCEPT" ${ARGN})
  list(JOIN ARG_FORBID "|" forbidden)
  list(JOIN ARG_FORBID ", " names)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src/${folder} ${file})
    set(skip FALSE)
    foreach(except ${ARG_EXCEPT})
      string(FIND "${rel}" "${except}/" at)
      if(at EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    file(STRINGS ${file} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden})/")
    if(hits)
      list(GET hits 0 first)
      message(FATAL_ERROR "src/${folder}/${rel} must not depend on ${names}: ${first}")
    endif()
  endforeach()
endfunction()
