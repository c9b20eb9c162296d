#pragma once
// A UI language as one byte, numbered as the UI kit numbers its languages
// (0 English, 1 Simplified Chinese, 2 Traditional Chinese, 3 Japanese...):
// the form in which the language reaches the worker and the libraries below
// the kit.

#include <cstdint>

namespace mln {

// The texts that exist in English and Chinese only show their Chinese form
// in both Chinese languages and their English form in every other one.
constexpr bool is_chinese_language(std::uint8_t language) noexcept { return language == 1 || language == 2; }

}  // namespace mln
