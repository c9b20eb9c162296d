// Fuzz target of the JSON reader: any input must parse or fail cleanly, and
// whatever parses must write and read back to the same tree in both layouts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"

namespace {

void check_round_trip(const mln::json::Value& v, mln::json::KeyOrder order) {
  for (const auto layout : {mln::json::Layout::Pretty, mln::json::Layout::Compact}) {
    mln::json::Writer w(layout);
    w.value(v);
    auto back = mln::json::parse(w.text(), {.key_order = order});
    if (!back || !(*back == v)) std::abort();
  }
}

void describe_all(const mln::json::Value& v) {
  (void)mln::json::describe(v);
  if (v.is_array()) {
    for (const auto& e : v.as_array()) describe_all(e);
  } else if (v.is_object()) {
    for (const auto& m : v.as_object().members) describe_all(m.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto order : {mln::json::KeyOrder::Sorted, mln::json::KeyOrder::Written}) {
    auto v = mln::json::parse(text, {.key_order = order});
    if (!v) {
      (void)v.error().message();
      continue;
    }
    describe_all(*v);
    check_round_trip(*v, order);
  }
  return 0;
}
