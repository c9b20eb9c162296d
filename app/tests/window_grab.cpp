// Finds a top-level X11 window by its name, writes what it shows as a PNG
// and prints the picture's size and luma variance, so a test can tell a
// drawn window from a blank one (and a person can look at it).
//
//   window_grab <window-name> <out.png>
//
// Exit: 0 written, 2 usage, 3 no such window (yet), 4 no display or image.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

Window find_named(Display* d, Window w, const char* name) {
  char* own = nullptr;
  if (XFetchName(d, w, &own) && own) {
    const bool match = std::strcmp(own, name) == 0;
    XFree(own);
    if (match) return w;
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = find_named(d, children[i], name);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_grab <window-name> <out.png>\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 4;
  const Window w = find_named(d, DefaultRootWindow(d), argv[1]);
  if (!w) return 3;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return 3;
  XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  if (!image) return 4;
  const int width = attrs.width, height = attrs.height;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u);
  double sum = 0.0, sum_sq = 0.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const unsigned char r = static_cast<unsigned char>((p & image->red_mask) >> 16);
      const unsigned char g = static_cast<unsigned char>((p & image->green_mask) >> 8);
      const unsigned char b = static_cast<unsigned char>(p & image->blue_mask);
      unsigned char* out = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3u];
      out[0] = r;
      out[1] = g;
      out[2] = b;
      const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      sum += luma;
      sum_sq += luma * luma;
    }
  }
  XDestroyImage(image);
  XCloseDisplay(d);
  const double n = static_cast<double>(width) * static_cast<double>(height);
  const double mean = sum / n;
  if (!stbi_write_png(argv[2], width, height, 3, rgb.data(), width * 3)) return 4;
  std::printf("%d %d %.3f\n", width, height, sum_sq / n - mean * mean);
  return 0;
}
