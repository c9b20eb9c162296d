// kit-gallery: shows the kit's pieces page by page, for a person to look at.
//
//   kit-gallery --page palette --theme dark --lang en --screenshot out.png
//   kit-gallery --all DIR      every page in both themes (and the text pages
//                              in several languages), each checked after writing
//                              (size, not blank, and the page's own pixel checks)

#include <stb_image.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/window.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace {

using namespace tessel;
using mln::gallery::Page;

// Serves both as the requested window size and as the size every checked picture must have. A shot
// that came out at 2000x1400 would be reported as wrong.
constexpr int window_w = 1000;
constexpr int window_h = 700;

// `page` points into the table from `gallery_pages()` and is not owned. It must be set before the
// shot is run, since it is used without a null check.
struct Shot {
  const Page* page = nullptr;
  bool dark = true;
  // Takes precedence over `dark`, which is then ignored.
  bool system = false;  // the desktop's appearance decides
  Language language = Language::En;
  std::optional<std::string> screenshot;
};

// Draws one page for the life of the window. Every update sets the language, resolves the theme,
// fills the background and only then calls the page, which relies on all three.
class GalleryApp : public WindowApp {
 public:
  explicit GalleryApp(Shot shot) : shot_(std::move(shot)) {}
  void setup(Context& ctx) override { install_ui_fonts(ctx); }
  void update(Context& ctx) override {
    sync_ui_language(ctx, shot_.language);
    // The third argument picks the appearance: 0 follows the desktop, 1 is light and 2 is dark.
    const ThemeSetting setting = ThemeSetting::make(true, false, shot_.system ? 0 : shot_.dark ? 2 : 1, 0);
    show_central_panel(ctx, Id::from_text("gallery"), Color32{}, [&](Region& r) {
      const Theme theme = apply_appearance(setting, r);
      r.painter().rect_filled(r.max_rect(), {}, theme.background);
      // Remembers the theme as resolved, not as asked for, because the pixel checks compare
      // against its colours after the window has closed.
      drawn_ = {theme, shot_.language};
      shot_.page->draw(r, drawn_);
    });
  }
  const mln::gallery::PageEnv& drawn() const noexcept { return drawn_; }

 private:
  Shot shot_;
  mln::gallery::PageEnv drawn_;
};

// Gives null for an unknown name, which `main` answers with the usage text.
const Page* find_page(std::string_view name) {
  for (const Page& p : mln::gallery::gallery_pages()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// The picture has the window's size, is not one flat colour, and passes
// the page's own checks.
bool check_png(const Page& page, const mln::gallery::PageEnv& env, const std::string& path, std::string& why) {
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels gives RGBA whatever the file holds, which the steps of 4 bytes below and
  // `Picture::at` depend on.
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!px) {
    why = "unreadable";
    return false;
  }
  bool varied = false;
  // Compares each pixel with the first, starting at the second, and stops at the first difference
  // in red, green or blue. Alpha is left out, so a picture that varies only in transparency counts
  // as blank.
  for (std::size_t i = 4; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u && !varied; i += 4) {
    varied = px[i] != px[0] || px[i + 1] != px[1] || px[i + 2] != px[2];
  }
  // Has to run before the pixels are freed, because the picture only borrows them. The size has
  // not been tested yet, so the check may meet a picture smaller than expected.
  if (page.check && varied) why = page.check({px, w, h}, env);
  stbi_image_free(px);
  if (w != window_w || h != window_h) {
    why = fmt::format("{}x{}, not {}x{}", w, h, window_w, window_h);
    return false;
  }
  if (!varied) {
    why = "blank";
    return false;
  }
  return why.empty();
}

// `drawn` receives the theme and language the page was drawn with.
int run_shot(const Shot& shot, mln::gallery::PageEnv* drawn = nullptr) {
  GalleryApp app(shot);
  WindowSpec spec;
  spec.title = fmt::format("kit gallery · {}", shot.page->name);
  spec.app_id = "kit-gallery";
  spec.inner_size = {static_cast<float>(window_w), static_cast<float>(window_h)};
  spec.borderless = shot.page->borderless;
  RunOptions options;
  if (shot.screenshot) {
    // Only shots have a frame limit; a window opened for viewing keeps the default options.
    options.frames = 4;  // past the sizing frame and any glyph rebuild
    options.screenshot = shot.screenshot;
  }
  if (auto r = run_window(spec, app, options); !r) {
    std::fprintf(stderr, "kit-gallery: %s\n", r.error().c_str());
    return 1;
  }
  // Copied here because `app` ends with this function.
  if (drawn) *drawn = app.drawn();
  return 0;
}

// Exit code 2 means a wrong command line, as distinct from 1 for a failed window or check.
int usage() {
  std::fputs("usage: kit-gallery [--page P] [--theme dark|light|system] [--lang CODE] [--screenshot FILE] | --all DIR\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Shot shot;
  shot.page = &mln::gallery::gallery_pages().front();
  std::optional<std::string> all;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option at the very end has no value, so it matches no branch and leads to the usage text.
    const bool has_value = i + 1 < args.size();
    if (a == "--page" && has_value) {
      shot.page = find_page(args[++i]);
      if (!shot.page) return usage();
    } else if (a == "--theme" && has_value) {
      const std::string& t = args[++i];
      if (t != "dark" && t != "light" && t != "system") return usage();
      // Both flags are set each time, so with several `--theme` options the last one wins.
      shot.dark = t == "dark";
      shot.system = t == "system";
    } else if (a == "--lang" && has_value) {
      auto l = language_from_code(args[++i]);
      if (!l) return usage();
      shot.language = *l;
    } else if (a == "--screenshot" && has_value) {
      shot.screenshot = args[++i];
    } else if (a == "--all" && has_value) {
      all = args[++i];
    } else {
      return usage();
    }
  }
  // With `--all`, the page, theme, language and screenshot options are still parsed but have no
  // effect, as each shot below is built afresh.
  if (!all) return run_shot(shot);

  std::error_code ec;
  std::filesystem::create_directories(*all, ec);
  const Language languages[] = {Language::En, Language::De, Language::Ja, Language::Ko, Language::ZhCn,
                                Language::ZhHant, Language::Ru, Language::Fr};
  int failures = 0;
  for (const Page& page : mln::gallery::gallery_pages()) {
    for (bool dark : {true, false}) {
      for (Language lang : languages) {
        // Most pages give two pictures, English in dark and light. A page shown per language gives
        // ten: all eight languages in dark, but only English and Japanese in light.
        if (!page.per_language && lang != Language::En) continue;
        if (page.per_language && !dark && lang != Language::En && lang != Language::Ja) continue;
        Shot s{&page, dark, false, lang, {}};
        // The language is part of the name only where there are several, for example
        // "palette-dark.png". Without it, the shots of a text page would overwrite each other.
        const std::string name = page.per_language
                                     ? fmt::format("{}-{}-{}.png", page.name, dark ? "dark" : "light", language_code(lang))
                                     : fmt::format("{}-{}.png", page.name, dark ? "dark" : "light");
        s.screenshot = (std::filesystem::path(*all) / name).string();
        mln::gallery::PageEnv drawn;
        if (run_shot(s, &drawn) != 0) {
          ++failures;
          // Skips the check, so that a picture left by an earlier run is not taken for this one.
          continue;
        }
        std::string why;
        if (!check_png(page, drawn, *s.screenshot, why)) {
          std::fprintf(stderr, "kit-gallery: %s: %s\n", name.c_str(), why.c_str());
          ++failures;
        } else {
          std::printf("%s\n", s.screenshot->c_str());
        }
      }
    }
  }
  // A failure does not stop the run: every page is tried and reported first, and any failure then
  // makes the exit code 1.
  return failures == 0 ? 0 : 1;
}
