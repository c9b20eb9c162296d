/*
 * Checks the About dialog at two levels, plus the status pill. Pure helpers are called directly
 * for the copied text, the shortened home paths, the sheet width and the product page lookup. The
 * dialog itself runs in a headless rig: a case settles a few frames, queues a click or key, runs
 * one more frame and reads the returned action, the painted text or the frame's copied text and
 * opened addresses. Input takes effect only in the frame after it is queued, so that order
 * matters.
 */
#include <gtest/gtest.h>

#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/dialogs/about.hpp"
#include "kit/tessel/dialogs/about_links.hpp"
#include "kit/tessel/dialogs/tests/dialog_test_rig.hpp"

namespace tessel {
namespace {

// The fixture the dialog cases start from, returned by value so that each case can change its own
// copy. The one fact pushed here supplies both the last line of the copied text and the "Website"
// label that is clicked later.
AboutDialog marrowline() {
  AboutDialog d;
  d.slug = "marrowline";
  d.product_name = "Marrowline";
  d.version = "0.1.14";
  d.subtitle = "Native offline AI bass transcription, tablature editor & practice studio";
  d.id = Id::from_text("mr-about-modal");
  d.width = 424;
  d.show_shortcuts = true;
  d.facts.push_back({"Website", "https://example.test/marrowline", true});
  return d;
}

// Record 0 holds the English texts, which the literal labels in these cases are written against.
const DialogTexts& english() { return *dialog_text_records()[0]; }

TEST(AboutDialog, CopiedTextLines) {
  // The facts follow the fixed version, build and platform lines, each written as label, colon,
  // value, with no newline after the last one.
  EXPECT_EQ(build_about_copy_text(marrowline(), english()),
            "Marrowline v0.1.14\nBuild: Official Direct Release\nPlatform: Linux · x86_64\n"
            "Website: https://example.test/marrowline");
  AboutDialog d = marrowline();
  d.folder = AboutFolder{"Projects", "/home/ana/Music/Set"};
  // The folder goes after the facts, so it has to end the text even though the Website fact is
  // still there.
  EXPECT_TRUE(build_about_copy_text(d, english()).ends_with("\nProjects: /home/ana/Music/Set"));
}

TEST(AboutDialog, HomePathsAndWidths) {
  // Only a path that goes on after the user name is shortened: "/home/ana/" becomes "~/", while
  // "/home/ana" without the slash stays whole. Both the /Users and the /home layouts count.
  const std::pair<const char*, const char*> rows[] = {
      {"/Users/ana/Documents", "~/Documents"}, {"/home/ana/", "~/"}, {"/home/ana", "/home/ana"},
      {"/opt/data", "/opt/data"},             {"/home/ana/Music/Set", "~/Music/Set"}};
  for (const auto& [path, shown] : rows) EXPECT_EQ(shorten_home_path(path), shown) << path;
  // A width that is not a number falls back to 520, a width of 100 is raised to the floor of 240,
  // and 424 passes through unchanged.
  EXPECT_EQ(about_sheet_width(std::nanf("")), 520.0f);
  EXPECT_EQ(about_sheet_width(100), 240.0f);
  EXPECT_EQ(about_sheet_width(424), 424.0f);
}

// Holds the dialog between frames so that a case can edit it and run again. The returned closure
// captures this rig by pointer, so the rig must outlive it, and each pass overwrites the action
// with that pass's result.
struct AboutRig : test::DialogRig {
  AboutDialog dialog = marrowline();
  AboutAction action = AboutAction::None;
  std::function<void(Context&)> ui() {
    return [this](Context& ctx) { action = show_about_dialog(dialog, ctx); };
  }
};

TEST(AboutDialog, CopyInfoOnlyShowsCopiedWhenTheClipboardTookIt) {
  AboutRig rig;
  rig.settle(rig.ui());
  // With the clipboard refusing the text, the click must yield neither an action nor copied text,
  // and the button must keep its first label.
  rig.h.set_clipboard_fails(true);
  rig.click_text("Copy Info");
  FrameOutput out = rig.frame(rig.ui());
  EXPECT_EQ(rig.action, AboutAction::None);
  EXPECT_TRUE(out.copied_text.empty());
  // The label is checked one frame after the click was handled, giving the button a chance to
  // repaint, so a wrongly set copied state would show here.
  rig.frame(rig.ui());
  EXPECT_TRUE(rig.shows("Copy Info"));
  EXPECT_FALSE(rig.shows("Copied"));

  rig.h.set_clipboard_fails(false);
  rig.click_text("Copy Info");
  out = rig.frame(rig.ui());
  EXPECT_EQ(rig.action, AboutAction::InfoCopied);
  ASSERT_EQ(out.copied_text.size(), 1u);
  EXPECT_EQ(out.copied_text[0], build_about_copy_text(rig.dialog, english()));
  rig.frame(rig.ui());
  EXPECT_TRUE(rig.shows("Copied"));
}

TEST(AboutDialog, FooterAndCloseActions) {
  AboutRig rig;
  rig.dialog.links = ProductLinks{{}, "", "https://example.test/privacy"};
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("Privacy Policy"));
  EXPECT_FALSE(rig.shows("Notices"));
  rig.click_text("Shortcuts");
  rig.frame(rig.ui());
  EXPECT_EQ(rig.action, AboutAction::ShowShortcuts);
  rig.h.press_key(Key::Escape);
  rig.frame(rig.ui());
  EXPECT_EQ(rig.action, AboutAction::Close);
}

TEST(AboutDialog, LinksOpenTheGivenAddresses) {
  AboutRig rig;
  rig.dialog.links = ProductLinks{{{"marrowline", "https://example.test/marrowline"}},
                                  "https://example.test/",
                                  "https://example.test/privacy"};
  rig.settle(rig.ui());
  // Each click gets its own frame and its own output, so the two lists of opened addresses cannot
  // mix.
  rig.click_text("Website");
  FrameOutput out = rig.frame(rig.ui());
  rig.click_text("Privacy Policy");
  FrameOutput out2 = rig.frame(rig.ui());
  EXPECT_EQ(out.opened_urls, std::vector<std::string>{"https://example.test/marrowline"});
  EXPECT_EQ(out2.opened_urls, std::vector<std::string>{"https://example.test/privacy"});
}

TEST(AboutDialog, ProductPagesComeFromTheGivenTable) {
  const ProductLinks links{{{"marrowline", "https://example.test/marrowline"}, {"blank", ""}}, "https://example.test/", ""};
  EXPECT_EQ(links.product_page_url("marrowline"), "https://example.test/marrowline");
  // An unknown slug yields no value; it does not fall back to the general address in the same
  // table.
  EXPECT_FALSE(links.product_page_url("other").has_value());
  EXPECT_FALSE(links.product_page_url("blank").has_value());
}

TEST(AboutDialog, NoAddressesNoLinks) {
  AboutRig rig;
  rig.dialog.facts.clear();
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("Shortcuts"));
  EXPECT_FALSE(rig.shows("Website"));
  EXPECT_FALSE(rig.shows("Privacy Policy"));
}

TEST(AboutDialog, NoFactsNoCardAndLongValuesAreCut) {
  AboutRig rig;
  rig.dialog.facts.clear();
  rig.settle(rig.ui());
  const Theme theme = context_theme(rig.h.ctx());
  // No shape carries a name, so the card is recognised by the combination of radius, border colour
  // and transparent fill; one match fails the case.
  for (const auto& r : mln::test::shapes_of<RectShape>(rig.h.last())) {
    // The card's outline: a 1 px border stroke at radius 10.
    EXPECT_FALSE(r.shape.radius == CornerRadius::same(10) && r.shape.stroke.color == theme.border && r.shape.fill.a == 0);
  }

  AboutRig cut;
  cut.dialog.facts = {{"Models", std::string(200, 'x'), true}};
  cut.settle(cut.ui());
  // The panel's rectangle is looked up under the dialog's id extended with "dialog", the key the
  // dialog must keep using for this lookup to hold a value.
  const Rect panel = *cut.h.ctx().area_rect(cut.dialog.id.with("dialog"));
  // Without this flag the case would pass even if the long value were never painted, because the
  // loop would then check nothing.
  bool found = false;
  for (const auto& t : mln::test::shapes_of<TextShape>(cut.h.last())) {
    const std::string& s = t.shape.galley->text;
    if (!s.starts_with("xxx")) continue;
    found = true;
    EXPECT_TRUE(s.ends_with("…"));
    // The cut text must still fill at least 52 px, so shortening it to little more than the
    // ellipsis fails.
    EXPECT_GE(t.shape.galley->size.x, 60.0f - 8.0f);  // one glyph of slack below the limit
    // The right edge must stay 34 px inside the panel, with half a pixel allowed for rounding.
    EXPECT_LT(t.shape.pos.x + t.shape.galley->size.x, panel.max.x - 22.0f - 12.0f + 0.5f);
  }
  EXPECT_TRUE(found);
}

TEST(StatusPill, PulsingDotIsSolidOverItsBreathingHalo) {
  struct Case {
    NoticeTone tone;
    float phase, halo_radius;
    std::uint8_t halo_alpha;
  };
  using enum NoticeTone;
  // The halo swings between its ends over half a phase: radius 3.0 at 0 and 4.4 at 0.5, with 3.7
  // halfway at 0.25. Its alpha goes from 37 to 84 and is 60 at the midpoint.
  for (const Case c : {Case{Info, 0.0f, 3.0f, 37}, {Info, 0.5f, 4.4f, 84}, {Success, 0.25f, 3.7f, 60},
                       {Error, 0.5f, 4.4f, 84}}) {
    Harness h;
    Theme theme;
    Rect pill;
    const FrameOutput out = h.run_panel([&](Region& r) {
      theme = current_theme(r);
      // Taken before the pill is drawn, since drawing may move the cursor. The width can be zero
      // because only the left edge and the vertical centre are used.
      pill = Rect::from_min_size(r.cursor(), {0, 22});
      show_status_pill(r, theme, ICON_NONE, "Analysing", c.tone, c.phase, true);
    });
    const Color32 tone = tone_colour(theme, c.tone);
    const auto circles = mln::test::shapes_of<CircleShape>(out);
    ASSERT_EQ(circles.size(), 2u) << int(c.tone);
    const Vec2 centre{pill.min.x + 8.0f + 3.5f, pill.center().y};
    // Shapes come in paint order, so index 0 is the halo and index 1 the dot that covers it. Both
    // are centred 11.5 px from the pill's left edge.
    EXPECT_EQ(circles[0].shape.center, centre);
    EXPECT_NEAR(circles[0].shape.radius, c.halo_radius, 1e-5f) << c.phase;
    EXPECT_EQ(circles[0].shape.fill, rgb_at_alpha(tone, c.halo_alpha)) << c.phase;
    EXPECT_EQ(circles[1].shape.center, centre);
    EXPECT_EQ(circles[1].shape.radius, 2.3f);
    EXPECT_EQ(circles[1].shape.fill, tone) << "the dot is drawn at the tone's full opacity";
    EXPECT_EQ(circles[1].shape.fill.a, 255);
    const auto texts = mln::test::shapes_of<TextShape>(out);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].shape.pos.x, pill.min.x + 8.0f + 13.0f) << "the text follows the dot";
  }
}

}  // namespace
}  // namespace tessel
