/*
 * Derives file names from session titles and tells project paths from others by their ending,
 * without touching the disk; the save and export names all build on session_file_stem.
 */
#include "app/state/document_names.hpp"

#include "core/base/ascii_alnum.hpp"
#include "core/base/ascii_lower.hpp"
#include "core/base/utf8_text.hpp"

namespace mln::app {
std::string session_file_stem(std::string_view title) {
  // Lossy first, so every ill-formed byte run counts as one character.
  const std::string text = utf8_lossy(title);
  std::string stem;
  stem.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(ch) || c == '_') {
      stem.push_back(ch);
    } else if (c < 0x80 || c >= 0xC0) {  // a code point starts here
      // Continuation bytes (0x80 to 0xBF) add nothing, so a character of several bytes gives one
      // "-". "Café!" becomes "Caf--" and, once trimmed, "Caf".
      stem.push_back('-');
    }
  }
  const std::size_t first = stem.find_first_not_of('-');
  // Covers an empty title as well as one made up entirely of replaced characters, such as "!!!".
  if (first == std::string::npos) return std::string(kFallbackSessionStem);
  const std::size_t last = stem.find_last_not_of('-');
  return stem.substr(first, last - first + 1);
}

std::string project_default_name(std::string_view title) { return session_file_stem(title) + ".mlnproj"; }

std::string export_default_name(service::ExportKind kind, std::string_view title) {
  const std::string stem = session_file_stem(title);
  switch (kind) {
    case service::ExportKind::Midi: return stem + ".mid";
    case service::ExportKind::TabPdf: return stem + "-tab.pdf";
    case service::ExportKind::PlainText: return stem + "-tab.txt";
    case service::ExportKind::BassStemWav: return stem + "-bass.wav";
    case service::ExportKind::NoBassBackingWav: return stem + "-no-bass.wav";
  }
  // A kind outside the enumerators gets the bare stem.
  return stem;
}

bool opens_as_project(const std::filesystem::path& path) {
  const std::string& text = path.native();
  return ascii_iends_with(text, ".mlnproj") || ascii_iends_with(text, ".json");
}

}  // namespace mln::app
