# Link-time optimization of the libraries, in every optimized build where
# the toolchain has it. The exported functions forward into the core, and
# the core reaches the kernel through the layer: across files none of those
# small calls could be inlined otherwise, and a join of a held view is
# little else. Debug builds keep plain objects for the debugger.
include(CheckIPOSupported)
check_ipo_supported(RESULT MM_MAP_IPO_SUPPORTED LANGUAGES C CXX)
if(MM_MAP_IPO_SUPPORTED AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(MM_MAP_IPO ON)
else()
  set(MM_MAP_IPO OFF)
endif()

function(mm_map_optimize_across_files target)
  if(MM_MAP_IPO)
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()
