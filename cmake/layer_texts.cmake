# cmake -DMESSAGES=messages.h -DWINDOWS_H=windows.h -DOUTPUT=file.py -P layer_texts.cmake
# Writes the Python package's table of the layer's texts from the rows of
# MESSAGES (X(ERROR_NAME, "text"), one a line), each code's value taken from
# the layer's WINDOWS_H, so that the package holds no copy of its own.
foreach(variable MESSAGES WINDOWS_H OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "layer_texts.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ ${MESSAGES} messages_text)
file(READ ${WINDOWS_H} windows_text)
# A row's text is one literal or several side by side (across lines); no
# text holds a parenthesis or a quote.
string(REGEX MATCHALL "X\\((ERROR_[A-Z_]+),[^)]*\\)" rows "${messages_text}")
if(rows STREQUAL "")
  message(FATAL_ERROR "${MESSAGES} holds no row X(ERROR_..., \"text\")")
endif()

set(table "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "X\\((ERROR_[A-Z_]+)," _ "${row}")
  set(name ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "\"[^\"]*\"" literals "${row}")
  set(text "")
  foreach(literal IN LISTS literals)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" literal "${literal}")
    string(APPEND text "${literal}")
  endforeach()
  # A note opens with the text up to its first ":", or with all of it but
  # its final ".".
  if(NOT text MATCHES "\\.$")
    message(FATAL_ERROR "${MESSAGES}: the text of ${name} does not end with \".\"")
  endif()
  if(NOT windows_text MATCHES "\n#define ${name} ([0-9]+)\n")
    message(FATAL_ERROR "${WINDOWS_H} does not define ${name}")
  endif()
  string(APPEND table "    ${CMAKE_MATCH_1}: \"${text}\",  # ${name}\n")
endforeach()

set(python "\"\"\"The texts of the library's own layer of kernel calls, by code: written by
the build from that layer's table of messages, which is where they change.\"\"\"

LAYER_MESSAGES = {
${table}}
")
file(WRITE ${OUTPUT} "${python}")
