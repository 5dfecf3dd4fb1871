# cmake -DHEADER=h -DMACRO=M -DLIBRARY=name -DOUTPUT_DIR=dir -P export_list.cmake
# The functions a library exports are the declarations its public header
# marks with its export macro; this writes the files that must list them,
# so that the header stays the one place where an export is added:
#   <name>.names  one function a line, for the export checks
#   <name>.map    the GNU linker version script: those functions, nothing else
#   <name>.def    the list dlltool makes Microsoft's import library from
# A file whose text is unchanged is left alone, so nothing relinks for an
# edit of a comment.
foreach(variable HEADER MACRO LIBRARY OUTPUT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "export_list.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ ${HEADER} header_text)
# A declaration starts its line with the macro; the function's name is the
# last word before the first parenthesis (the arguments may go on below).
string(REGEX MATCHALL "(^|\n)${MACRO}[ \t][^(;]*[ \t*][A-Za-z_][A-Za-z0-9_]*\\("
  declarations "${header_text}")
set(names "")
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\($" name "${declaration}")
  list(APPEND names ${CMAKE_MATCH_1})
endforeach()
if(names STREQUAL "")
  message(FATAL_ERROR "${HEADER} declares no function with ${MACRO}")
endif()
list(REMOVE_DUPLICATES names)

set(names_text "")
set(map_text "{\n  global:\n")
set(def_text "; The functions ${LIBRARY}.dll exports, for the import library Microsoft's linker reads.\nEXPORTS\n")
foreach(name IN LISTS names)
  string(APPEND names_text "${name}\n")
  string(APPEND map_text "    ${name};\n")
  string(APPEND def_text "    ${name}\n")
endforeach()
string(APPEND map_text "  local: *;\n};\n")

function(write_if_changed path text)
  if(EXISTS ${path})
    file(READ ${path} old_text)
    if(old_text STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
write_if_changed(${OUTPUT_DIR}/${LIBRARY}.names "${names_text}")
write_if_changed(${OUTPUT_DIR}/${LIBRARY}.map "${map_text}")
write_if_changed(${OUTPUT_DIR}/${LIBRARY}.def "${def_text}")
