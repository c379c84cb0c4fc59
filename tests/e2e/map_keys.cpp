// Gives each of the given lower-case Latin-1 letters (é, û, …) a key of its own on the display,
// with its capital on the shifted level, on key codes that nothing uses. xdotool types a
// character that no key makes by binding it to a spare key for a moment; on a busy machine the
// program can read that key press before it has read the new binding, and take another
// character. With a key of its own, nothing is bound while typing.
//   flipledger_e2e_map_keys LETTERS

#include <cstdio>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace {

// The Latin-1 letters of a UTF-8 text (two-byte sequences from U+00E0 to U+00FF), or nothing
// when it holds anything else.
bool latin1_letters(const std::string& text, std::vector<KeySym>& letters) {
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (i + 1 >= text.size()) return false;
    const auto lead = static_cast<unsigned char>(text[i]), trail = static_cast<unsigned char>(text[i + 1]);
    if (lead != 0xc3 || (trail & 0xc0) != 0x80) return false;
    const KeySym letter = 0xc0 | (trail & 0x3f);
    if (letter < 0xe0 || letter == 0xf7) return false;
    letters.push_back(letter);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<KeySym> letters;
  if (argc != 2 || !latin1_letters(argv[1], letters)) {
    std::fprintf(stderr, "usage: %s LETTERS (lower-case letters from à to ÿ)\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int first = 0, last = 0;
  XDisplayKeycodes(display, &first, &last);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(display, first, last - first + 1, &per_code);
  std::size_t next = 0;
  for (int code = first; code <= last && next < letters.size(); ++code) {
    bool unused = true;
    for (int i = 0; i < per_code; ++i) unused = unused && map[(code - first) * per_code + i] == NoSymbol;
    if (!unused) continue;
    // ÿ's capital is outside Latin-1; it keeps the small letter on both levels.
    KeySym symbols[2] = {letters[next], letters[next] == 0xff ? letters[next] : letters[next] - 0x20};
    XChangeKeyboardMapping(display, code, 2, symbols, 1);
    ++next;
  }
  XFree(map);
  XSync(display, False);
  XCloseDisplay(display);
  if (next < letters.size()) {
    std::fprintf(stderr, "only %zu of %zu letters found a free key\n", next, letters.size());
    return 1;
  }
  return 0;
}
