# What the Windows build takes in place of Debian's packages for Linux: the header-only
# libraries from Debian given as include folders of their own (never all of /usr/include, which
# is glibc's), GoogleTest built from Debian's sources, and the build-time tools of a Linux build.

if(FLIPLEDGER_SANITIZE OR FLIPLEDGER_TSAN OR FLIPLEDGER_FUZZ)
  message(FATAL_ERROR "the sanitizer and fuzz builds are Linux builds")
endif()

# Windows 10 and later; Unicode (the W functions) throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
  WIN32_LEAN_AND_MEAN)
# One program file without the compiler's runtime DLLs beside it.
add_link_options(-static)

set(cross_include ${CMAKE_BINARY_DIR}/cross-include)
file(MAKE_DIRECTORY ${cross_include})
foreach(entry nlohmann asio asio.hpp)
  if(NOT EXISTS ${cross_include}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${cross_include}/${entry} SYMBOLIC)
  endif()
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${cross_include})

# What scripts/deps fetches for the Windows build: Brotli's and cpp-httplib's sources and the
# WebView2 SDK.
set(FLIPLEDGER_WINDOWS_DEPS ${CMAKE_SOURCE_DIR}/build/windows-deps CACHE PATH
    "Where scripts/deps put the Windows build's sources and SDK")
# The tests' loopback server: Debian's /usr/include/httplib.h is the split form (its definitions
# are in libcpp-httplib.so); the source package's top-level header is the whole library in one file.
if(FLIPLEDGER_TESTS OR FLIPLEDGER_BENCH)
  set(cpp_httplib_header ${FLIPLEDGER_WINDOWS_DEPS}/cpp-httplib/httplib.h)
  if(NOT EXISTS ${cpp_httplib_header})
    message(FATAL_ERROR "${cpp_httplib_header} is missing: run scripts/deps")
  endif()
  file(CREATE_LINK ${cpp_httplib_header} ${cross_include}/httplib.h SYMBOLIC)
endif()

# The tools that run during the build (compressing the page, decoding the window icon) come
# from a Linux build of the same tree, which writes this file.
set(FLIPLEDGER_NATIVE_TOOLS "" CACHE FILEPATH
    "native-tools.cmake of a Linux build of this tree (its build tools)")
if(NOT EXISTS "${FLIPLEDGER_NATIVE_TOOLS}")
  message(FATAL_ERROR "the Windows build needs FLIPLEDGER_NATIVE_TOOLS: the native-tools.cmake "
    "file of a Linux build of this tree")
endif()
include(${FLIPLEDGER_NATIVE_TOOLS})
