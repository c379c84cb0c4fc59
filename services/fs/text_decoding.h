#pragma once
// The bytes of a text file as text: UTF-8 with or without a byte-order mark (the mark is
// dropped); bytes that are not valid UTF-8 are read as Windows-1252, what spreadsheets on Windows
// write, and the encoding says so.

#include <string>

namespace flipledger::fs {

inline constexpr const char* kUtf8 = "utf-8";
inline constexpr const char* kWindows1252 = "windows-1252";

struct DecodedText {
  std::string text;      // valid UTF-8
  std::string encoding;  // kUtf8 or kWindows1252: how the bytes were read
};

// UTF-8 without its byte-order mark, else every byte as its Windows-1252 character.
DecodedText decode_text(std::string bytes);

}  // namespace flipledger::fs
