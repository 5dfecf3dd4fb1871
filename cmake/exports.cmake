# mm_map_export_files(TARGET HEADER MACRO)
# Generates, at build time, the lists of the functions that HEADER marks with
# MACRO (see export_list.cmake) into ${MM_MAP_EXPORTS_DIR}: TARGET.names,
# .map and .def. They are made before TARGET links.
set(MM_MAP_EXPORTS_DIR ${PROJECT_BINARY_DIR}/exports)
set(MM_MAP_EXPORT_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/export_list.cmake)

function(mm_map_export_files target header macro)
  set(outputs)
  foreach(suffix names map def)
    list(APPEND outputs ${MM_MAP_EXPORTS_DIR}/${target}.${suffix})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DMACRO=${macro} -DLIBRARY=${target}
            -DOUTPUT_DIR=${MM_MAP_EXPORTS_DIR} -P ${MM_MAP_EXPORT_LIST_SCRIPT}
    DEPENDS ${header} ${MM_MAP_EXPORT_LIST_SCRIPT}
    COMMENT "Listing the exports of ${target}"
    VERBATIM)
  add_custom_target(${target}_export_files DEPENDS ${outputs})
  add_dependencies(${target} ${target}_export_files)
endfunction()
