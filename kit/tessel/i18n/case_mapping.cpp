/*
 * Maps text to upper or lower case by converting UTF-8 to an ICU string, changing it in place and
 * converting back. The root locale keeps the result independent of the user's language: "i"
 * becomes "I" even on a Turkish system.
 */
#include "kit/tessel/i18n/case_mapping.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tessel {
namespace {

icu::UnicodeString from_utf8(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

std::string upper_case_text(std::string_view utf8) {
  icu::UnicodeString s = from_utf8(utf8);
  return to_utf8(s.toUpper(icu::Locale::getRoot()));
}

std::string lower_case_text(std::string_view utf8) {
  icu::UnicodeString s = from_utf8(utf8);
  return to_utf8(s.toLower(icu::Locale::getRoot()));
}

}  // namespace tessel
