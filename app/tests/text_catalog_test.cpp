/*
 * Holds the application's texts to one shape across ten languages. The English list is the
 * reference: the nine other tables must carry exactly its keys, with texts that are not empty and
 * still contain their placeholders. Lookup is checked with its two fallbacks, first to English and
 * then to the key itself. The last test makes sure that the font atlas already covers the
 * translated tables.
 */
#include "app/state/text_catalog.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "kit/tessel/i18n/window_language.hpp"

namespace mln::app {
namespace {

using tessel::Language;

// The views point into the entries and own nothing. Duplicate keys collapse in the set, so
// comparing its size with the list's reveals them.
std::set<std::string_view> keys_of(std::span<const tessel::CatalogEntry> entries) {
  std::set<std::string_view> keys;
  for (const auto& e : entries) keys.insert(e.key);
  return keys;
}

TEST(TextCatalog, EveryTableHoldsTheEnglishKeysAndNoEmptyText) {
  const auto english = app_catalog_english();
  // Adding or removing a key means changing this count as well.
  ASSERT_EQ(english.size(), 247u);
  const auto keys = keys_of(english);
  EXPECT_EQ(keys.size(), english.size()) << "a key is listed twice";
  EXPECT_TRUE(keys.contains("settings.sec_about"));

  const auto tables = app_catalog(Language::En).tables;
  ASSERT_EQ(tables.size(), 9u);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    // English is not among these tables, so index 0 holds language 1. That is also why the English
    // texts get a loop of their own at the end.
    EXPECT_EQ(tables[i].language, Language(i + 1));
    // Size and key set together rule out a duplicate: the set has as many keys as the English
    // list, so an extra entry would show in the size.
    EXPECT_EQ(tables[i].entries.size(), english.size());
    EXPECT_EQ(keys_of(tables[i].entries), keys) << "table " << i;
    for (const auto& e : tables[i].entries) {
      EXPECT_FALSE(e.text.empty()) << e.key;
      // Every language keeps the placeholders the left-out texts are filled in.
      if (e.key.ends_with("left_out") || e.key.ends_with("left_out_try")) {
        EXPECT_NE(e.text.find("{count}"), std::string_view::npos) << e.key << " " << i;
        EXPECT_NE(e.text.find("{note}"), std::string_view::npos) << e.key << " " << i;
      }
      // These texts name a tuning on top of the count and note checked above.
      if (e.key.ends_with("left_out_try")) EXPECT_NE(e.text.find("{tuning}"), std::string_view::npos) << i;
      if (e.key == "transcribe.no_separation") {
        for (const std::string_view name : {"{notes}", "{chords}", "{model}"}) {
          EXPECT_NE(e.text.find(name), std::string_view::npos) << e.key << " " << name << " " << i;
        }
      }
    }
  }
  for (const auto& e : english) EXPECT_FALSE(e.text.empty()) << e.key;
}

TEST(TextCatalog, ExampleRowsReadExactlyInEveryLanguage) {
  // English, zh-CN, zh-Hant, ja, ko, de, fr, es, pt, ru: the kit's order.
  struct Row {
    std::string_view key;
    std::array<std::string_view, 10> text;
  };
  const Row rows[] = {
      {"menu.file", {"File", "文件", "檔案", "ファイル", "파일", "Datei", "Fichier", "Archivo", "Arquivo", "Файл"}},
      {"common.close", {"Close", "关闭", "關閉", "閉じる", "닫기", "Schließen", "Fermer", "Cerrar", "Fechar", "Закрыть"}},
      {"startup.title",
       {"Marrowline Studio", "Marrowline 贝斯工作室", "Marrowline 貝斯工作室", "Marrowline スタジオ", "Marrowline 스튜디오",
        "Marrowline Studio", "Marrowline Studio", "Marrowline Studio", "Marrowline Studio", "Marrowline Студия"}},
      {"mixer.no_bass", {"NoBass", "消贝", "消貝", "抜き", "제거", "Ohne", "Sans", "Sin", "Sem", "Без"}},
      {"tech.hammer", {"H-On", "击弦", "擊弦", "ハンマ", "해머링", "H-On", "H-On", "H-On", "H-On", "Хаммер"}},
      {"oled.ready", {"Ready", "就绪", "就緒", "準備完了", "준비됨", "Bereit", "Prêt", "Listo", "Pronto", "Готов"}},
  };
  for (const Row& row : rows) {
    // The loop number is both the language and the column in the row, so the columns must stay in
    // the order given above.
    for (std::uint8_t l = 0; l < 10; ++l) EXPECT_EQ(app_text(l, row.key), row.text[l]) << row.key << " in " << int(l);
  }
}

TEST(TextCatalog, ProductNameStaysInLatinLetters) {
  const auto english = app_catalog_english();
  for (const auto& table : app_catalog(Language::En).tables) {
    for (std::size_t i = 0; i < english.size(); ++i) {
      // English decides which keys matter: only where its text has the name must the translations
      // have it too.
      if (english[i].text.find("Marrowline") == std::string_view::npos) continue;
      EXPECT_NE(app_text(static_cast<std::uint8_t>(table.language), english[i].key).find("Marrowline"),
                std::string_view::npos)
          << english[i].key;
    }
  }
}

TEST(TextCatalog, LookupFollowsLocaleThenEnglishThenKey) {
  // Spanish goes to the Spanish table although the menus list it before French.
  EXPECT_EQ(app_text(Language::Es, "menu.file"), "Archivo");
  EXPECT_EQ(app_text(Language::Fr, "menu.file"), "Fichier");
  EXPECT_EQ(tessel::translate(app_catalog(Language::Es), "common.close"), "Cerrar");
  // With no language chosen, the English text is returned.
  EXPECT_EQ(app_text(tessel::language_none, "menu.quit"), "Quit");
  // A key found in no table comes back as it is, so a misspelt key shows on screen instead of an
  // empty label.
  EXPECT_EQ(app_text(static_cast<std::uint8_t>(Language::De), "menu.qiut"), "menu.qiut");
}

TEST(TextCatalog, LanguageOfTheWindowSelectsTheTable) {
  tessel::Context ctx;
  EXPECT_EQ(app_text(ctx, "menu.help"), "Help");  // none set reads as English
  tessel::set_ui_language(ctx, Language::Ja);
  EXPECT_EQ(app_text(ctx, "menu.help"), "ヘルプ");
}

TEST(TextCatalog, EveryTableIsBakedBeforeAnySwitch) {
  tessel::Context ctx;
  register_catalog_glyphs(ctx);
  ctx.rebuild_fonts_if_needed();
  // If a rebuild were already pending here, the final check could not tell whether the loop below
  // had asked for one.
  ASSERT_FALSE(ctx.atlas_rebuild_pending());
  for (const auto& table : app_catalog(Language::En).tables) {
    // Adding glyphs that are already baked asks for nothing; a single new one would leave a
    // rebuild pending.
    for (const auto& e : table.entries) ctx.add_glyphs(e.text);
  }
  EXPECT_FALSE(ctx.atlas_rebuild_pending()) << "a language switch would rebuild the atlas";
}

}  // namespace
}  // namespace mln::app
