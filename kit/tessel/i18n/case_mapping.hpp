#pragma once
// Unicode case mapping with the full (one-to-many) mappings, so that
// "straße" upper-cases to "STRASSE". Language-neutral (root locale).

#include <string>
#include <string_view>

namespace tessel {

std::string upper_case_text(std::string_view utf8);
std::string lower_case_text(std::string_view utf8);

}  // namespace tessel
