# The front panel's page, script and style, built into the programs as they are in the source
# tree: writes a C++ file that holds each file's bytes in a raw string literal.
#   cmake -DHTML=panel.html -DSCRIPT=panel.js -DSTYLE=panel.css -DACCESS=access.js
#         -DLAN_HTML=lan.html -DLAN_SCRIPT=lan.js -DOUT=page_files.cpp -P this
cmake_minimum_required(VERSION 3.25)

set(delimiter karven_page)
set(body "")
foreach(pair "kHtml|${HTML}" "kScript|${SCRIPT}" "kStyle|${STYLE}" "kAccess|${ACCESS}"
             "kLanHtml|${LAN_HTML}" "kLanScript|${LAN_SCRIPT}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 path)
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds )${delimiter}\", which ends the literal that holds it")
  endif()
  string(APPEND body "extern const std::string_view ${name} = R\"${delimiter}(${text})${delimiter}\";\n")
endforeach()

set(generated "// Generated at build time from the page's files (transports/http/page); edit those.
#include \"transports/http/page_files.h\"

namespace remote::http::page {

${body}
}  // namespace remote::http::page
")
# Written only when it changed, so that nothing is compiled again for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL generated)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${generated}")
