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

# The pieces of a static library or of a set of objects are linked into
# tests too, plainly: there they carry machine code beside the optimizer's
# form (GCC's fat objects), since a test that redirects calls at link time
# (--wrap) needs calls that are still calls.
function(mm_map_optimize_across_files target)
  if(NOT MM_MAP_IPO)
    return()
  endif()
  set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "SHARED_LIBRARY" AND CMAKE_C_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -ffat-lto-objects)
  endif()
endfunction()

# For a test that redirects calls at link time (--wrap): given optimizer
# objects, the linker would bind the calls between them before it could
# redirect any, so such a test links their machine code.
function(mm_map_link_plainly target)
  if(MM_MAP_IPO)
    target_link_options(${target} PRIVATE -fno-lto)
  endif()
endfunction()
