# Sourced by scripts/test and scripts/package-windows: how a Windows build of this tree is
# configured.
#
#   configure_windows_build BUILD_DIR LINUX_BUILD_DIR [CMAKE_OPTION...]
#
# Configures BUILD_DIR as a cross build with mingw-w64 (cmake/windows-x86_64.cmake). Its
# build-time tools (the page's compressor, the icon's decoder) are those of the Linux build in
# LINUX_BUILD_DIR, which must have built them. CMAKE_OPTIONs are added to the configuration.
configure_windows_build() {
  local build=$1 tools
  tools=$(realpath -m "$2")
  shift 2
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64.cmake" \
    -DFLIPLEDGER_NATIVE_TOOLS="$tools/native-tools.cmake" "$@"
}
