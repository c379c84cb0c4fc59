#pragma once
// The window's icon: the first (32 x 32) image of icons/icon.ico, decoded at build time.

namespace flipledger {

inline constexpr int kWindowIconSize = 32;

// 8-bit RGBA, not premultiplied, rows top to bottom without padding.
extern const unsigned char kWindowIconRgba[kWindowIconSize * kWindowIconSize * 4];

}  // namespace flipledger
