# The WebView2 SDK for the cross compiler: its headers and WebView2Loader.dll from the pinned
# NuGet package (cmake/webview2-sdk.csproj), restored by scripts/deps.
#
# The SDK's header is made for another compiler in two ways that matter here: it includes
# EventToken.h, which mingw-w64 lacks, and its interfaces carry their ids only in a form that
# gcc ignores. A header of interface ids generated from the SDK's own header mends the second, so
# __uuidof and IID_PPV_ARGS work for every WebView2 interface.
set(webview2_native
  ${FLIPLEDGER_WINDOWS_DEPS}/webview2/packages/microsoft.web.webview2/1.0.4314.35/build/native)
set(webview2_header ${webview2_native}/include/WebView2.h)
set(FLIPLEDGER_WEBVIEW2_LOADER ${webview2_native}/x64/WebView2Loader.dll)
if(NOT EXISTS ${webview2_header} OR NOT EXISTS ${FLIPLEDGER_WEBVIEW2_LOADER})
  message(FATAL_ERROR "the WebView2 SDK is missing under ${webview2_native}: run scripts/deps")
endif()

set(webview2_generated ${CMAKE_BINARY_DIR}/webview2-include)
file(MAKE_DIRECTORY ${webview2_generated})
file(WRITE ${webview2_generated}/EventToken.h.new
  "#pragma once\n"
  "// The token an event registration hands back, as the WebView2 interfaces take it.\n"
  "typedef struct EventRegistrationToken { __int64 value; } EventRegistrationToken;\n")
file(COPY_FILE ${webview2_generated}/EventToken.h.new ${webview2_generated}/EventToken.h ONLY_IF_DIFFERENT)

file(READ ${webview2_header} webview2_text)
string(REGEX MATCHALL
  "MIDL_INTERFACE\\(\"[0-9a-fA-F-]+\"\\)[ \t\r\n]+[A-Za-z0-9_]+ : public"
  webview2_interfaces "${webview2_text}")
set(uuid_lines "")
foreach(entry IN LISTS webview2_interfaces)
  string(REGEX MATCH "\"([0-9a-fA-F]+)-([0-9a-fA-F]+)-([0-9a-fA-F]+)-([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])-([0-9a-fA-F]+)\"\\)[ \t\r\n]+([A-Za-z0-9_]+)"
    parts "${entry}")
  set(tail ${CMAKE_MATCH_6})
  set(name ${CMAKE_MATCH_7})
  set(bytes "0x${CMAKE_MATCH_4}, 0x${CMAKE_MATCH_5}")
  foreach(at RANGE 0 10 2)
    string(SUBSTRING ${tail} ${at} 2 byte)
    string(APPEND bytes ", 0x${byte}")
  endforeach()
  string(APPEND uuid_lines
    "__CRT_UUID_DECL(${name}, 0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}, 0x${CMAKE_MATCH_3}, ${bytes})\n")
endforeach()
# The runtime version the SDK was made for: the environment's options name it, so the loader
# starts a runtime at least that new.
file(STRINGS ${webview2_native}/include/WebView2EnvironmentOptions.h webview2_target_line
  REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT webview2_target_line)
  message(FATAL_ERROR "the WebView2 SDK names no target runtime version")
endif()
string(REGEX MATCH "L\"[0-9.]+\"" webview2_target_version "${webview2_target_line}")
list(LENGTH webview2_interfaces interface_count)
if(interface_count LESS 100)
  message(FATAL_ERROR "only ${interface_count} interfaces found in ${webview2_header}")
endif()
file(WRITE ${webview2_generated}/webview2_sdk.h.new
  "#pragma once\n"
  "// Generated from the WebView2 SDK's header: the header itself, then the id of each of its\n"
  "// ${interface_count} interfaces for __uuidof.\n"
  "#include <windows.h>\n\n"
  "#include <WebView2.h>\n\n"
  "#define FLIPLEDGER_WEBVIEW2_TARGET_VERSION ${webview2_target_version}\n\n"
  "${uuid_lines}")
file(COPY_FILE ${webview2_generated}/webview2_sdk.h.new ${webview2_generated}/webview2_sdk.h ONLY_IF_DIFFERENT)

add_library(flipledger_webview2_sdk INTERFACE)
target_include_directories(flipledger_webview2_sdk SYSTEM INTERFACE
  ${webview2_generated} ${webview2_native}/include)
