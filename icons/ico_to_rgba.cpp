// Build tool: decodes the first image of an .ico file (the 32 x 32 window icon) into 8-bit
// RGBA rows, top row first, and writes them as a C++ source defining kWindowIconRgba.
//
//   ico_to_rgba INPUT.ico OUTPUT.cpp
//
// The first image must be a 32-bit BMP image; a PNG first image or anything malformed stops
// the build with a message naming the problem, and no output is written.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "result.h"
#include "window_icon.h"

namespace {

using flipledger::Error;
using flipledger::Result;

constexpr int kSize = flipledger::kWindowIconSize;
constexpr std::size_t kPixelBytes = kSize * kSize * 4;

std::uint32_t ReadLe(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// Every read is bounds-checked first.
Result<std::vector<std::uint8_t>> DecodeFirstImage(std::span<const std::uint8_t> ico) {
  if (ico.size() < 6) return Error{"too short for an icon header"};
  if (ReadLe(ico, 0, 2) != 0 || ReadLe(ico, 2, 2) != 1) return Error{"not an icon file"};
  const std::uint32_t count = ReadLe(ico, 4, 2);
  if (count == 0) return Error{"the icon directory is empty"};
  if (ico.size() < 6 + 16 * static_cast<std::size_t>(count)) {
    return Error{"the icon directory is cut short"};
  }

  // The first directory entry.
  const std::uint32_t width = ico[6] == 0 ? 256 : ico[6];
  const std::uint32_t height = ico[7] == 0 ? 256 : ico[7];
  const std::uint32_t data_size = ReadLe(ico, 14, 4);
  const std::uint32_t data_offset = ReadLe(ico, 18, 4);
  if (width != kSize || height != kSize) {
    return Error{"the first image is " + std::to_string(width) + "x" + std::to_string(height) +
                 ", expected " + std::to_string(kSize) + "x" + std::to_string(kSize)};
  }
  if (data_offset > ico.size() || data_size > ico.size() - data_offset) {
    return Error{"the first image lies outside the file"};
  }
  const std::span<const std::uint8_t> image = ico.subspan(data_offset, data_size);

  static constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                                0x0d, 0x0a, 0x1a, 0x0a};
  if (image.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) {
    return Error{"the first image is PNG; it must be stored as a 32-bit BMP image"};
  }
  if (image.size() < 40) return Error{"the first image's bitmap header is cut short"};
  const std::uint32_t header_size = ReadLe(image, 0, 4);
  const auto dib_width = static_cast<std::int32_t>(ReadLe(image, 4, 4));
  const auto dib_height = static_cast<std::int32_t>(ReadLe(image, 8, 4));
  const std::uint32_t planes = ReadLe(image, 12, 2);
  const std::uint32_t bit_count = ReadLe(image, 14, 2);
  const std::uint32_t compression = ReadLe(image, 16, 4);
  if (header_size < 40 || header_size > image.size()) {
    return Error{"the first image's bitmap header is invalid"};
  }
  // An icon bitmap counts its colour rows and its mask rows in its height.
  if (dib_width != kSize || dib_height != 2 * kSize || planes != 1) {
    return Error{"the first image's bitmap size does not match its directory entry"};
  }
  if (bit_count != 32 || compression != 0) {
    return Error{"the first image is not an uncompressed 32-bit bitmap"};
  }
  constexpr std::size_t kMaskBytes = kSize * ((kSize + 31) / 32 * 4);
  if (image.size() - header_size < kPixelBytes + kMaskBytes) {
    return Error{"the first image's pixels are cut short"};
  }

  // 32-bit rows are BGRA, bottom row first; the alpha channel is the transparency, so the
  // AND mask that follows adds nothing.
  const std::span<const std::uint8_t> bgra = image.subspan(header_size, kPixelBytes);
  std::vector<std::uint8_t> rgba(kPixelBytes);
  constexpr std::size_t kStride = kSize * 4;
  for (std::size_t y = 0; y < kSize; ++y) {
    const std::size_t from_row = (kSize - 1 - y) * kStride;
    for (std::size_t x = 0; x < kStride; x += 4) {
      const std::uint8_t* from = &bgra[from_row + x];
      std::uint8_t* to = &rgba[y * kStride + x];
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  return rgba;
}

std::string SourceFor(const std::vector<std::uint8_t>& rgba) {
  std::ostringstream out;
  out << "// Generated from icons/icon.ico by ico_to_rgba at build time. Do not edit.\n"
         "#include \"window_icon.h\"\n\n"
         "namespace flipledger {\n\n"
         "const unsigned char kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4] = {";
  char hex[8];
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    out << (i % 16 == 0 ? "\n   " : "");
    std::snprintf(hex, sizeof hex, " 0x%02x,", rgba[i]);
    out << hex;
  }
  out << "\n};\n\n}  // namespace flipledger\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ico_to_rgba INPUT.ico OUTPUT.cpp\n");
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "ico_to_rgba: %s: cannot be opened\n", input.c_str());
    return 1;
  }
  const std::vector<std::uint8_t> ico{std::istreambuf_iterator<char>(in), {}};

  const Result<std::vector<std::uint8_t>> rgba = DecodeFirstImage(ico);
  if (!rgba) {
    std::fprintf(stderr, "ico_to_rgba: %s: malformed icon: %s\n", input.c_str(),
                 rgba.error().text.c_str());
    return 1;
  }

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << SourceFor(*rgba);
  out.close();
  if (!out) {
    std::fprintf(stderr, "ico_to_rgba: %s: cannot be written\n", output.c_str());
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
