# Writes webview2_not_implemented.h: for each WebView2 interface named in WEBVIEW2_INTERFACES
# (and every interface it derives from), a class template NotImplemented_<interface><Base> whose
# every method of that interface returns E_NOTIMPL. A test double derives from the template of
# the interface it stands for and overrides only what the web view calls; IUnknown is its own.
#   cmake -DWEBVIEW2_HEADER=... -DWEBVIEW2_INTERFACES=a;b -DOUTPUT=... -P not_implemented.cmake
cmake_policy(SET CMP0057 NEW)
file(READ ${WEBVIEW2_HEADER} text)
# Comments carry brackets and list separators would split the text: both go before matching.
string(REGEX REPLACE "/\\*[^*]*\\*/" "" text "${text}")
string(REPLACE ";" "@SEMICOLON@" text "${text}")

set(emitted "")
set(classes "")
macro(emit_interface name)
  string(REGEX MATCH
    "MIDL_INTERFACE\\(\"[^\"]+\"\\)[ \t\r\n]+${name} : public ([A-Za-z0-9_]+)[ \t\r\n]+{[ \t\r\n]+public:([^}]*)}"
    block "${text}")
  if(NOT block)
    message(FATAL_ERROR "${name} is not an interface of ${WEBVIEW2_HEADER}")
  endif()
  set(base_${name} ${CMAKE_MATCH_1})
  set(body_${name} "${CMAKE_MATCH_2}")
endmacro()

set(pending ${WEBVIEW2_INTERFACES})
set(order "")
while(pending)
  list(POP_FRONT pending name)
  if(name IN_LIST order OR name STREQUAL "IUnknown")
    continue()
  endif()
  emit_interface(${name})
  if(NOT base_${name} STREQUAL "IUnknown" AND NOT base_${name} IN_LIST order)
    # The base first; this one comes back after it.
    list(PREPEND pending ${base_${name}} ${name})
    continue()
  endif()
  list(APPEND order ${name})
endwhile()

foreach(name IN LISTS order)
  string(REGEX MATCHALL "STDMETHODCALLTYPE [A-Za-z0-9_]+\\([^)]*\\) = 0" methods "${body_${name}}")
  if(base_${name} STREQUAL "IUnknown")
    set(parent "Base")
  else()
    set(parent "NotImplemented_${base_${name}}<Base>")
  endif()
  string(APPEND classes "template <class Base>\nclass NotImplemented_${name} : public ${parent} {\n public:\n")
  foreach(method IN LISTS methods)
    string(REGEX REPLACE "STDMETHODCALLTYPE ([A-Za-z0-9_]+)\\(([^)]*)\\) = 0"
      "  HRESULT STDMETHODCALLTYPE \\1(\\2) override { return E_NOTIMPL@SEMICOLON@ }\n" stub "${method}")
    string(REGEX REPLACE "[ \t]*\n[ \t]*" " " stub "${stub}")
    string(APPEND classes "${stub}\n")
  endforeach()
  string(APPEND classes "}@SEMICOLON@\n\n")
endforeach()
string(REPLACE "@SEMICOLON@" ";" classes "${classes}")

file(WRITE ${OUTPUT}.new
  "#pragma once\n"
  "// Generated from the WebView2 SDK's header by tests/webview2/not_implemented.cmake.\n"
  "#include \"webview2_sdk.h\"\n\n"
  "#pragma GCC diagnostic push\n"
  "#pragma GCC diagnostic ignored \"-Wunused-parameter\"\n\n"
  "${classes}"
  "#pragma GCC diagnostic pop\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
