/*
 * Checks the dialog texts in two ways: that the record follows the language set on the context,
 * and that each record is complete in all languages, slot by slot.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/tessel/dialogs/texts.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

TEST(DialogTexts, ActiveLanguageChoosesTheRecordEachPass) {
  Harness h;
  std::string close;
  h.run([&](Context& ctx) { close = std::string(dialog_texts(ctx).close); });
  EXPECT_EQ(close, "Close") << "no language: English";
  h.run([&](Context& ctx) { set_ui_language(ctx, Language::De); });
  h.run([&](Context& ctx) { close = std::string(dialog_texts(ctx).close); });
  EXPECT_EQ(close, "Schließen");
  // Setting and reading in one pass shows that a new language applies at once, not from the next
  // pass.
  h.run([&](Context& ctx) {
    set_ui_language(ctx, Language::Ja);
    close = std::string(dialog_texts(ctx).close);
  });
  EXPECT_EQ(close, "閉じる");
}

TEST(DialogTexts, EverySlotFilledPlaceholdersKeptCopyrightShared) {
  const auto& records = dialog_text_records();
  const std::pair<std::size_t, std::string_view> placeholders[] = {
      {14, "{product}"}, {25, "{product}"}, {28, "{target}"}, {47, "{query}"}, {56, "{max}"}, {65, "{token}"}};
  for (std::size_t lang = 0; lang < records.size(); ++lang) {
    const DialogTexts& t = *records[lang];
    for (std::size_t s = 0; s < dialog_text_slot_count; ++s) {
      const std::string_view text = dialog_text_slot(t, s);
      EXPECT_FALSE(text.empty()) << "language " << lang << " slot " << s;
      for (const auto& [slot, name] : placeholders) {
        if (s == slot) {
          EXPECT_NE(text.find(name), std::string_view::npos) << "language " << lang << " slot " << s;
        }
      }
      // Works in both directions: a brace in any other slot fails too, so a new text with a
      // placeholder has to be added here and in the table above.
      EXPECT_EQ(text.find('{') != std::string_view::npos,
                s == 14 || s == 25 || s == 28 || s == 47 || s == 56 || s == 65)
          << "language " << lang << " slot " << s;
    }
    EXPECT_EQ(t.copyright, records[0]->copyright);
  }
  EXPECT_EQ(dialog_text_slot(*records[0], 36), "Saving changes…");
  EXPECT_EQ(dialog_text_slot(*records[0], 68), "Copy Diagnostics");
  // Slots run from 0 to 68, so 69 is the first one past the end and yields an empty view.
  EXPECT_TRUE(dialog_text_slot(*records[0], 69).empty());
}

}  // namespace
}  // namespace tessel
