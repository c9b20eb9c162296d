#pragma once
// Finding controls in a kit frame's accessibility records, so tests can
// point at a control by its role and label and read its state.

#include <string_view>
#include <vector>

#include "kit/tessel/ui/output.hpp"

namespace mln::test {

// The first record with this role and label, or null.
inline const tessel::AccessNode* find_access_node(const tessel::FrameOutput& out, tessel::AccessRole role,
                                                  std::string_view label) {
  for (const tessel::AccessNode& n : out.access_nodes) {
    if (n.role == role && n.label == label) return &n;
  }
  return nullptr;
}

// Every record with this label, in drawing order (the last lies on top).
inline std::vector<tessel::AccessNode> access_nodes_labelled(const tessel::FrameOutput& out, std::string_view label) {
  std::vector<tessel::AccessNode> found;
  for (const tessel::AccessNode& n : out.access_nodes) {
    if (n.label == label) found.push_back(n);
  }
  return found;
}

inline const tessel::AccessNode* find_button(const tessel::FrameOutput& out, std::string_view label) {
  return find_access_node(out, tessel::AccessRole::Button, label);
}

}  // namespace mln::test
