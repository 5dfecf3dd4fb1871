# What `cmake --install` lays out: the headers in include/mm_map/, the
# versioned libraries in lib/ (on Windows the DLLs in bin/ and their import
# libraries in lib/), the programs in bin/, the Python package, a CMake
# package (find_package(mm_map), targets mm_map::), a pkg-config file and the
# licence. Both package files and the Python package find the tree from their
# own place, so the tree may be moved or unpacked anywhere.
include(CMakePackageConfigHelpers)

set(MM_MAP_INSTALL_CMAKEDIR lib/cmake/mm_map)
set(mm_map_installed_libraries mm_map hashkit sysident)

if(NOT WIN32)
  # Each library finds its companions beside itself, each program in ../lib
  # (in the build tree they are beside it). Built with the run path it is
  # installed with: a build run path that differs is padded with ':' for
  # the install to rewrite it in place, and an empty entry searches the
  # current directory of whoever runs the program.
  set_target_properties(${mm_map_installed_libraries} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN")
  if(TARGET mmtool)
    set_target_properties(mmtool PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "$ORIGIN/../lib:$ORIGIN")
  endif()
endif()

# hashkit and sysident are exported beside mm_map for programs that call
# them too. Linking mm_map::mm_map alone is enough: natively the linker and
# the loader find the companions beside libmm_map.so through its run path.
install(TARGETS ${mm_map_installed_libraries} EXPORT mm_map_targets
  RUNTIME DESTINATION bin
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib)
if(TARGET mmtool)
  install(TARGETS mmtool RUNTIME DESTINATION bin)
endif()

# Each library's include folder holds its public headers and nothing else.
# In a shared prefix they keep to include/mm_map/; that folder is on the
# include path of the packages too, so that the old include line
# "mem_map_capi.h" keeps working beside <mm_map/mem_map_capi.h>.
install(DIRECTORY
    ${PROJECT_SOURCE_DIR}/app/mm_map/include/
    ${PROJECT_SOURCE_DIR}/app/hashkit/include/
    ${PROJECT_SOURCE_DIR}/app/sysident/include/
  DESTINATION include/mm_map)
foreach(library IN LISTS mm_map_installed_libraries)
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:include/mm_map>)
endforeach()

# The Python package, where its loader looks for the library: natively
# lib/python3/dist-packages/mm_map (on Debian's path for the prefix
# /usr/local), in the Windows package python/mm_map beside bin/.
if(WIN32)
  set(MM_MAP_INSTALL_PYTHONDIR python)
  set(MM_MAP_INSTALL_DOCDIR .)
else()
  set(MM_MAP_INSTALL_PYTHONDIR lib/python3/dist-packages)
  set(MM_MAP_INSTALL_DOCDIR share/doc/mm_map)
endif()
install(DIRECTORY ${MM_MAP_PYTHON_DIR}/mm_map DESTINATION ${MM_MAP_INSTALL_PYTHONDIR}
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${MM_MAP_INSTALL_DOCDIR})

install(EXPORT mm_map_targets NAMESPACE mm_map:: FILE mm_mapTargets.cmake
  DESTINATION ${MM_MAP_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mm_mapConfig.cmake.in
  ${PROJECT_BINARY_DIR}/mm_mapConfig.cmake
  INSTALL_DESTINATION ${MM_MAP_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mm_mapConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/mm_mapConfig.cmake
    ${PROJECT_BINARY_DIR}/mm_mapConfigVersion.cmake
  DESTINATION ${MM_MAP_INSTALL_CMAKEDIR})

# A program built with the .pc file alone must also start: outside the
# system's library folders only a run path finds the library. Windows finds
# DLLs beside the program or on PATH instead.
if(WIN32)
  set(MM_MAP_PC_RUN_PATH "")
else()
  set(MM_MAP_PC_RUN_PATH "-Wl,-rpath,\${libdir} ")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/mm_map.pc.in ${PROJECT_BINARY_DIR}/mm_map.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/mm_map-cxx.pc.in ${PROJECT_BINARY_DIR}/mm_map-cxx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mm_map.pc ${PROJECT_BINARY_DIR}/mm_map-cxx.pc
  DESTINATION lib/pkgconfig)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
endif()

# The package test installs what these rules describe, so it lives with them.
if(MM_MAP_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/package ${PROJECT_BINARY_DIR}/tests/package)
endif()
