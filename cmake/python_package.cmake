# The Python package as a build holds it, in ${MM_MAP_PYTHON_DIR}/mm_map: the
# modules of python/mm_map, and beside them the table of the layer's texts
# that the build writes from the layer's rows (layer_texts.cmake). The tests,
# the install rules and the wheel take the package from there.
set(MM_MAP_PYTHON_DIR ${PROJECT_BINARY_DIR}/python)
set(MM_MAP_LAYER_TEXTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/layer_texts.cmake)
file(GLOB mm_map_python_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/mm_map/*.py)

set(mm_map_python_outputs)
foreach(module IN LISTS mm_map_python_modules)
  get_filename_component(module_name ${module} NAME)
  set(copy ${MM_MAP_PYTHON_DIR}/mm_map/${module_name})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${module} ${copy}
    DEPENDS ${module}
    VERBATIM)
  list(APPEND mm_map_python_outputs ${copy})
endforeach()

set(layer_messages ${PROJECT_SOURCE_DIR}/app/win32_posix/src/messages.h)
set(layer_windows_h ${PROJECT_SOURCE_DIR}/app/win32_posix/include/windows.h)
add_custom_command(OUTPUT ${MM_MAP_PYTHON_DIR}/mm_map/_layer_texts.py
  COMMAND ${CMAKE_COMMAND} -DMESSAGES=${layer_messages} -DWINDOWS_H=${layer_windows_h}
          -DOUTPUT=${MM_MAP_PYTHON_DIR}/mm_map/_layer_texts.py -P ${MM_MAP_LAYER_TEXTS_SCRIPT}
  DEPENDS ${layer_messages} ${layer_windows_h} ${MM_MAP_LAYER_TEXTS_SCRIPT}
  COMMENT "Writing the Python package's table of the layer's texts"
  VERBATIM)
list(APPEND mm_map_python_outputs ${MM_MAP_PYTHON_DIR}/mm_map/_layer_texts.py)
add_custom_target(mm_map_python_package ALL DEPENDS ${mm_map_python_outputs})
