// Every text of every table (the kit's catalogue, the dialogs' records, the
// updater's texts and the application's catalogue) keeps its bytes in all
// ten languages. The fixture holds one digest per key over the ten texts in
// the kit's language order; a key added later is not in it and passes, a
// key removed or a text changed fails by name.
//
// To look at the texts themselves, or to renew the fixture after a wanted
// change of wording, run the disabled case:
//   app_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteDump*'
// which writes text-tables.dump and text_table_digests.inc to the working
// directory.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/text_catalog.hpp"
#include "core/base/sha256.hpp"
#include "kit/tessel/dialogs/texts.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/update/update_texts.hpp"

namespace mln::app {
namespace {

using tessel::Language;
using tessel::language_count;

struct DigestRow {
  std::string_view table;
  std::string_view key;
  std::string_view digest;
};

constexpr DigestRow expected_digests[] = {
#include "app/tests/text_table_digests.inc"
};

// One key of one table with its text in every language, in kit order.
struct TextRow {
  std::string table;
  std::string key;
  std::array<std::string, language_count> text;
};

std::vector<TextRow> every_text() {
  std::vector<TextRow> rows;
  for (const tessel::CatalogEntry& e : tessel::kit_catalog_entries(Language::En)) {
    TextRow& r = rows.emplace_back(TextRow{"kit", std::string(e.key), {}});
    for (std::uint8_t l = 0; l < language_count; ++l) r.text[l] = tessel::kit_text(l, e.key);
  }
  for (std::size_t s = 0; s < tessel::dialog_text_slot_count; ++s) {
    TextRow& r = rows.emplace_back(TextRow{"dialogs", "slot " + std::to_string(s), {}});
    for (std::uint8_t l = 0; l < language_count; ++l) {
      r.text[l] = tessel::dialog_text_slot(*tessel::dialog_text_records()[l], s);
    }
  }
  using update::UpdateTexts;
  const std::pair<std::string_view, std::string_view UpdateTexts::*> update_fields[] = {
      {"title", &UpdateTexts::title},
      {"auto_check", &UpdateTexts::auto_check},
      {"check", &UpdateTexts::check},
      {"checking", &UpdateTexts::checking},
      {"up_to_date", &UpdateTexts::up_to_date},
      {"new_version", &UpdateTexts::new_version},
      {"download", &UpdateTexts::download},
      {"downloading", &UpdateTexts::downloading},
      {"show_installer", &UpdateTexts::show_installer},
      {"install", &UpdateTexts::install},
      {"preparing", &UpdateTexts::preparing},
      {"ready", &UpdateTexts::ready},
      {"incomplete", &UpdateTexts::incomplete},
  };
  for (const auto& [name, field] : update_fields) {
    TextRow& r = rows.emplace_back(TextRow{"update", std::string(name), {}});
    for (std::uint8_t l = 0; l < language_count; ++l) r.text[l] = update::update_texts_for(Language{l}).*field;
  }
  for (const tessel::CatalogEntry& e : app_catalog_english()) {
    TextRow& r = rows.emplace_back(TextRow{"app", std::string(e.key), {}});
    for (std::uint8_t l = 0; l < language_count; ++l) r.text[l] = app_text(l, e.key);
  }
  return rows;
}

// Texts never hold a NUL, so it separates them unambiguously.
std::string digest_of(const TextRow& row) {
  Sha256 sha;
  for (const std::string& text : row.text) {
    sha.update(text);
    sha.update(std::string_view("\0", 1));
  }
  return sha.finish_hex().substr(0, 16);
}

TEST(TextTables, EveryKeyOfEveryTableKeepsItsBytesInAllLanguages) {
  std::map<std::pair<std::string, std::string>, std::string> now;
  for (const TextRow& row : every_text()) {
    const bool fresh = now.emplace(std::pair{row.table, row.key}, digest_of(row)).second;
    EXPECT_TRUE(fresh) << row.table << " lists " << row.key << " twice";
  }
  ASSERT_GE(std::size(expected_digests), 400u);
  for (const DigestRow& want : expected_digests) {
    const auto it = now.find({std::string(want.table), std::string(want.key)});
    if (it == now.end()) {
      ADD_FAILURE() << want.table << " lost " << want.key;
      continue;
    }
    EXPECT_EQ(it->second, want.digest) << want.table << " " << want.key << " changed in some language";
  }
}

// Byte-exact text, escaping only what would break the line.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

TEST(TextTables, DISABLED_WriteDump) {
  std::ofstream dump("text-tables.dump", std::ios::binary);
  std::ofstream digests("text_table_digests.inc", std::ios::binary);
  for (const TextRow& row : every_text()) {
    for (std::uint8_t l = 0; l < language_count; ++l) {
      dump << row.table << '\t' << row.key << '\t' << tessel::language_code(Language{l}) << '\t'
           << escaped(row.text[l]) << '\n';
    }
    digests << "{\"" << row.table << "\", \"" << row.key << "\", \"" << digest_of(row) << "\"},\n";
  }
  ASSERT_TRUE(dump.good() && digests.good());
}

}  // namespace
}  // namespace mln::app
