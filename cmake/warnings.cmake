# One warning set for every target of ours, C and C++, GCC (the mingw-w64
# cross compilers too) and clang. MM_MAP_WARNINGS_AS_ERRORS makes each
# warning fail the build: CI turns it on (scripts/test.sh); it is off by
# default so that a newer compiler with new warnings does not break a
# user's build.
option(MM_MAP_WARNINGS_AS_ERRORS "Fail the build on any compiler warning" OFF)

set(MM_MAP_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion)

# The targets defined in dir and in all folders below it.
function(mm_map_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    mm_map_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# mm_map_apply_warnings()
# Called once at the end of the top CMakeLists.txt: gives the warning set to
# every compiled target whose sources are ours (GoogleTest, built from the
# system's sources for Windows, is not).
function(mm_map_apply_warnings)
  mm_map_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       OR NOT source_dir MATCHES "^${PROJECT_SOURCE_DIR}(/|$)")
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${MM_MAP_WARNINGS}
      $<$<BOOL:${MM_MAP_WARNINGS_AS_ERRORS}>:-Werror>)
  endforeach()
endfunction()
