// Writes what an X window shows as a binary PPM image to stdout.
//   flipledger_e2e_window_shot WINDOW_ID|root
// It only reads the window's pixels: unlike general screenshot tools it never raises the window
// and waits for no event, so it cannot hang on a window that is already on top.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int g_x_error = 0;

int remember_error(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

// The position of the lowest set bit and the width of a channel mask such as 0xff0000.
struct Channel {
  int shift = 0;
  unsigned long max = 0;
  explicit Channel(unsigned long mask) {
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    max = mask;
  }
  unsigned char of(unsigned long pixel) const {
    return max ? static_cast<unsigned char>(((pixel >> shift) & max) * 255 / max) : 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOW_ID|root\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(remember_error);
  const Window window = std::strcmp(argv[1], "root") == 0
                            ? DefaultRootWindow(display)
                            : static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
    std::fprintf(stderr, "window %s is not on screen\n", argv[1]);
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes,
                            ZPixmap);
  XSync(display, False);
  if (!image || g_x_error) {
    std::fprintf(stderr, "cannot read window %s (X error %d)\n", argv[1], g_x_error);
    return 1;
  }

  const Channel red(attributes.visual->red_mask), green(attributes.visual->green_mask),
      blue(attributes.visual->blue_mask);
  std::string out = "P6\n" + std::to_string(image->width) + " " +
                    std::to_string(image->height) + "\n255\n";
  out.reserve(out.size() + static_cast<size_t>(image->width) * image->height * 3);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      out += static_cast<char>(red.of(pixel));
      out += static_cast<char>(green.of(pixel));
      out += static_cast<char>(blue.of(pixel));
    }
  }
  XDestroyImage(image);
  XCloseDisplay(display);
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0
             ? 0
             : 1;
}
