# A call out of a shared library (to the C++ heap, the C library's string
# functions, the table library) goes to a stub in the PLT, which jumps again
# through the GOT. A join of a held view is little but such calls. Bound at
# load (-z now), the
# GOT is complete before the first call, so the compiler calls through it
# directly (-fno-plt); it is then read-only as well (full RELRO).
#
# For the objects of a library, at compile time; for a shared library, at
# its link too, where the optimizer across files makes its code.
function(mm_map_bind_at_load target)
  if(WIN32)
    return()
  endif()
  target_compile_options(${target} PRIVATE -fno-plt)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -fno-plt -Wl,-z,now -Wl,-z,relro)
  endif()
endfunction()
