/*
 * Exercises catalogue lookup, the tables and records built from catalogue rows, the text helpers
 * and the window's language sync. Small catalogues declared here pin the fallback order and column
 * mapping with known words, while the kit's own catalogue is compared entry by entry with its
 * English column. The sync test drives one harness through successive passes, so each step there
 * depends on the language left by the step before.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

// Ids double as column positions in the rows below: counting from zero, 5 is "Ja" and 8 is "Sim".
constexpr std::uint8_t ko = 4, de = 5, fr = 6, pt = 8, en = 0;

TEST(Translate, FallsBackToEnglishThenToTheKey) {
  const CatalogEntry english[] = {{"a", "A"}, {"b", "B"}};
  const CatalogEntry german[] = {{"a", "Ä"}};
  const LanguageTable tables[] = {{german, Language::De}};
  EXPECT_EQ(translate({english, tables, de}, "a"), "Ä");
  EXPECT_EQ(translate({english, tables, de}, "b"), "B");          // the table lacks the key
  EXPECT_EQ(translate({english, tables, language_none}, "a"), "A");  // no language
  EXPECT_EQ(translate({english, tables, fr}, "a"), "A");          // no table for it
  EXPECT_EQ(translate({english, tables, 200}, "a"), "A");         // out of range
  EXPECT_EQ(translate({english, tables, de}, "missing.key"), "missing.key");
}

// A catalogue's rows, one column per language in id order, become the
// tables of the lookup and records of named texts alike.
struct Words {
  std::string_view yes, no;
};

constexpr CatalogRow word_rows[] = {
    {"w.yes", {"Yes", "是", "是", "はい", "예", "Ja", "Oui", "Sí", "Sim", "Да"}},
    {"w.no", {"No", "否", "否", "いいえ", "아니요", "Nein", "Non", "No", "Não", "Нет"}},
};
constexpr CatalogTables word_tables{word_rows};
// Listed in the opposite order to the rows, so fields must be matched by key: pairing them by
// position would put "Sim" in the Portuguese no.
constexpr std::array<RecordField<Words>, 2> word_fields = {{{"w.no", &Words::no}, {"w.yes", &Words::yes}}};
constexpr auto word_records = catalog_records(word_tables, word_fields);

TEST(CatalogTables, ColumnsFollowTheLanguageIdsInLookupsAndRecords) {
  EXPECT_EQ(translate(word_tables.catalog(fr), "w.yes"), "Oui");
  EXPECT_EQ(translate(word_tables.catalog(static_cast<std::uint8_t>(Language::Es)), "w.yes"), "Sí");
  EXPECT_EQ(translate(word_tables.catalog(language_none), "w.no"), "No");
  EXPECT_EQ(translate(word_tables.catalog(ko), "w.maybe"), "w.maybe");
  // English is the fallback and has no table of its own, which leaves nine and puts language l at
  // index l - 1. The assertion stops the test before the loop could index past a shorter list.
  ASSERT_EQ(word_tables.catalog(en).tables.size(), 9u);
  for (std::uint8_t l = 1; l < language_count; ++l) {
    EXPECT_EQ(static_cast<std::uint8_t>(word_tables.catalog(en).tables[l - 1].language), l);
  }
  EXPECT_EQ(word_tables.entries(Language::De)[1].text, "Nein");
  EXPECT_EQ(word_tables.entries(static_cast<Language>(language_none))[0].text, "Yes");
  EXPECT_EQ(word_records[static_cast<std::size_t>(Language::Pt)].no, "Não");
  EXPECT_EQ(word_records[static_cast<std::size_t>(Language::Ru)].yes, "Да");
}

TEST(KitCatalog, KnownTexts) {
  EXPECT_EQ(kit_text(ko, "window.restore"), "이전 크기로");
  EXPECT_EQ(kit_text(de, "select.prompt"), "Auswählen…");
  EXPECT_EQ(kit_text(en, "value.increase"), "Increase value");
}

// Returns a set, so a translation may reorder or repeat placeholders but not drop or rename one:
// "{count} of {count}" yields just "{count}".
std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> out;
  static const std::regex token(R"(\{[a-z_]+\})");
  // The regex iterators point into this string, so it has to be a named copy that outlives the
  // loop.
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), token); it != std::sregex_iterator(); ++it) out.insert(it->str());
  return out;
}

TEST(KitCatalog, EveryKeyAndPlaceholderIsInAllTenLanguages) {
  const auto english = kit_catalog_entries(Language::En);
  // Without a lower bound, an empty catalogue would pass, since the loops would have nothing to
  // compare.
  EXPECT_GE(english.size(), 120u);
  for (std::uint8_t l = 1; l < language_count; ++l) {
    const auto table = kit_catalog_entries(static_cast<Language>(l));
    // Entries are compared by index, so the sizes must agree before the inner loop and each table
    // must list its keys in the English order.
    ASSERT_EQ(table.size(), english.size()) << int(l);
    for (std::size_t i = 0; i < english.size(); ++i) {
      EXPECT_EQ(table[i].key, english[i].key);
      EXPECT_FALSE(table[i].text.empty()) << english[i].key << " in " << int(l);
      EXPECT_EQ(placeholders(table[i].text), placeholders(english[i].text)) << english[i].key << " in " << int(l);
    }
  }
}

TEST(TextHelpers, FillPlaceholder) {
  EXPECT_EQ(fill_placeholder("{count} results", "count", "3"), "3 results");
  EXPECT_EQ(fill_placeholder("{count} of {count}", "count", "2"), "2 of 2");
  EXPECT_EQ(fill_placeholder("{counter} left", "count", "2"), "{counter} left");
  EXPECT_EQ(fill_placeholder("plain", "count", "2"), "plain");
}

TEST(TextHelpers, LocalizeDecimal) {
  struct Row {
    std::uint8_t language;
    const char* in;
    const char* out;
  };
  // The separator changes only when the whole text is a number, with a sign or exponent allowed; a
  // unit or a leading letter leaves it alone.
  const Row rows[] = {
      {de, "1.5", "1,5"},           {de, "\u22120.25", "\u22120,25"}, {de, "1.5 dB", "1.5 dB"},
      {de, "v1.2", "v1.2"},         {en, "1.5", "1.5"},               {fr, "-2.5e3", "-2,5e3"},
      {pt, "12", "12"},             {ko, "1.5", "1.5"},
  };
  for (const Row& r : rows) EXPECT_EQ(localize_decimal(r.language, r.in), r.out) << r.in;
}

TEST(TextHelpers, FormatPercentAndValues) {
  EXPECT_EQ(format_percent(fr, 42), "42\u00A0%");
  EXPECT_EQ(format_percent(pt, 42), "42%");
  EXPECT_EQ(format_value_with_unit(1, "dB", true, {}, 3.04), "+3.0 dB");
  // The sign follows the rounded value: 0.0004 becomes 0.0 at one decimal and so gets no plus.
  EXPECT_EQ(format_value_with_unit(1, "dB", true, {}, 0.0004), "0.0 dB");
  EXPECT_EQ(format_value_with_unit(1, "dB", true, {}, -2.0), "-2.0 dB");
  EXPECT_EQ(format_value_with_unit(2, std::nullopt, false, {}, 1.0), "1.00");
  // A custom formatter's result is used as it stands, without the plus sign or the unit.
  EXPECT_EQ(format_value_with_unit(0, "x", true, [](double v) { return std::to_string(int(v)); }, 7.0), "7");
}

TEST(WindowLanguage, SyncSwitchesOnceAndKeepsTheCode) {
  Harness h;
  bool repaint = false;
  auto sync = [&](Language l) {
    repaint = h.run([&](Context& ctx) { sync_ui_language(ctx, l); }).repaint_now;
  };
  sync(Language::En);  // none counts as English: nothing to do
  EXPECT_FALSE(active_ui_language(h.ctx()).has_value());
  EXPECT_FALSE(repaint);
  sync(Language::Ja);
  EXPECT_EQ(active_ui_language(h.ctx()), Language::Ja);
  EXPECT_TRUE(repaint);
  EXPECT_EQ(h.memory().get_persisted<std::string>(language_selection_key()), "ja");
  EXPECT_TRUE(h.memory().is_persisted<std::string>(language_selection_key()));
  sync(Language::Ja);
  EXPECT_FALSE(repaint);
}

}  // namespace
}  // namespace tessel
