#pragma once
// The note timing before the first quantize since the stash was cleared, so
// that quantizing again starts from it instead of compounding.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mln::app {

struct QuantizeStashEntry {
  std::string note_id;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  friend bool operator==(const QuantizeStashEntry&, const QuantizeStashEntry&) = default;
};

using QuantizeStash = std::optional<std::vector<QuantizeStashEntry>>;

}  // namespace mln::app
