# The version comes from the public header, where compiled programs read it
# too; included before project() so that project() can take it.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../app/mm_map/include/mem_map_capi.h mm_map_version_lines
  REGEX "^#define MM_MAP_VERSION_(MAJOR|MINOR|PATCH) [0-9]+$")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "MM_MAP_VERSION_${part} ([0-9]+)" mm_map_version_match "${mm_map_version_lines}")
  if(NOT mm_map_version_match)
    message(FATAL_ERROR "mem_map_capi.h defines no MM_MAP_VERSION_${part}")
  endif()
  set(mm_map_version_${part} ${CMAKE_MATCH_1})
endforeach()
set(MM_MAP_VERSION ${mm_map_version_MAJOR}.${mm_map_version_MINOR}.${mm_map_version_PATCH})

# The number in the SONAME (libmm_map.so.1): raised only when the binary
# interface of the libraries breaks, whatever the version says.
set(MM_MAP_SOVERSION 1)

# mm_map_version_library(target): the versioned file names of a shared
# library: libNAME.so.VERSION, with the SONAME libNAME.so.1 and the plain
# name as links (on Windows the DLL's image version only).
function(mm_map_version_library target)
  set_target_properties(${target} PROPERTIES VERSION ${MM_MAP_VERSION} SOVERSION ${MM_MAP_SOVERSION})
endfunction()
