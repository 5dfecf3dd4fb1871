# The Windows package: the install tree as a zip, mm_map-<version>-win32.zip
# or -win64.zip in the build folder (target mm_map_zip).
#
# MinGW's import libraries (.dll.a) are made for GNU ld; Microsoft's tools
# link <name>.lib, so each DLL also gets one, made by dlltool from the list
# of its exports in <name>.def, generated from its public header
# (exports.cmake; tests/package checks each list against the DLL's real
# exports and links a program of Microsoft's ABI on the .lib files).
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "The Windows package needs dlltool (${MINGW_TRIPLET}-dlltool); none was found")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(mm_map_dlltool_machine i386:x86-64)
  set(mm_map_package_name mm_map-${PROJECT_VERSION}-win64)
  set(MM_MAP_PACKAGE_PLATFORM 64-bit)
else()
  # For i386 dlltool gives each name the leading underscore of 32-bit C
  # symbols, as Microsoft's compiler expects.
  set(mm_map_dlltool_machine i386)
  set(mm_map_package_name mm_map-${PROJECT_VERSION}-win32)
  set(MM_MAP_PACKAGE_PLATFORM 32-bit)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows/README.txt ${PROJECT_BINARY_DIR}/README.txt @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)

set(mm_map_msvc_import_libraries "")
foreach(library IN LISTS mm_map_installed_libraries)
  set(def ${MM_MAP_EXPORTS_DIR}/${library}.def)
  set(import_library ${PROJECT_BINARY_DIR}/lib/${library}.lib)
  # -t names the archive's members after the library instead of the path of
  # the build folder.
  add_custom_command(OUTPUT ${import_library}
    COMMAND ${CMAKE_DLLTOOL} -d ${def} -D $<TARGET_FILE_NAME:${library}>
            -l ${import_library} -m ${mm_map_dlltool_machine} -t ${library}
    DEPENDS ${def}
    COMMENT "Generating ${library}.lib"
    VERBATIM)
  list(APPEND mm_map_msvc_import_libraries ${import_library})
endforeach()
add_custom_target(mm_map_msvc_import_libraries ALL DEPENDS ${mm_map_msvc_import_libraries})
install(FILES ${mm_map_msvc_import_libraries} DESTINATION lib)

set(mm_map_package_stage ${PROJECT_BINARY_DIR}/package)
set(MM_MAP_PACKAGE_ZIP ${PROJECT_BINARY_DIR}/${mm_map_package_name}.zip)
add_custom_target(mm_map_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${mm_map_package_stage}
  COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR}
          --prefix ${mm_map_package_stage}/${mm_map_package_name}
  COMMAND ${CMAKE_COMMAND} -E chdir ${mm_map_package_stage}
          ${CMAKE_COMMAND} -E tar cf ${MM_MAP_PACKAGE_ZIP} --format=zip ${mm_map_package_name}
  BYPRODUCTS ${MM_MAP_PACKAGE_ZIP}
  COMMENT "Packing ${mm_map_package_name}.zip"
  VERBATIM)
# The install step copies what these build; it builds nothing itself.
add_dependencies(mm_map_zip ${mm_map_installed_libraries} mm_map_msvc_import_libraries)
if(TARGET mmtool)
  add_dependencies(mm_map_zip mmtool)
endif()
