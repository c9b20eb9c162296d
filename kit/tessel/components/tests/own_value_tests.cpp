/*
 * Checks that two fields of one kind, drawn in the same window without a caller's value, each
 * remember their own. TwoFields draws the pair with salts 1 and 2, input goes to the first field
 * only, and shown() then reads both back. The second must still hold its starting value, which
 * would fail if the two shared one place in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/tessel/components/masked_field.hpp"
#include "kit/tessel/components/number_field.hpp"
#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

// Fields the caller gives no value to, two of a kind in one window, one above the other.
enum class Kind { Number, Search, Masked };

struct TwoFields {
  Kind kind = Kind::Number;
  Harness h;
  Id editors[2];

  void frame() {
    h.run_panel([&](Region& panel) {
      // The salt does two jobs: it keeps the ids of the pair apart and it picks the row, with tops
      // at y = 20 and y = 70.
      for (std::uint64_t salt : {1u, 2u}) {
        ChildSpec spec;
        spec.max_rect = Rect::from_min_size({20.0f, 20.0f + 50.0f * static_cast<float>(salt - 1)}, {300, 40});
        panel.child(spec, [&](Region& r) {
          switch (kind) {
            case Kind::Number:
              editors[salt - 1] = number_field_editor_id(r, salt);
              number_field(r, {.decimals = 0u, .min = 0, .max = 24, .id_salt = salt});
              break;
            case Kind::Search:
              editors[salt - 1] = search_field_editor_id(r, salt);
              search_field(r, {.width = 200.0f, .id_salt = salt, .placeholder = "Filter", .clear_label = "Clear"});
              break;
            case Kind::Masked:
              editors[salt - 1] = masked_field_editor_id(r, salt);
              masked_text_field(r, {.width = 200.0f, .id_salt = salt, .placeholder = "Name"});
              break;
          }
        });
      }
    });
  }
  // What each field shows: its editor's value, or the number painted in its row.
  std::string shown(int field) const {
    // The number is looked for among the painted texts: digits only, and placed strictly within
    // the field's 40-point row, so the other field's number is not picked up.
    if (kind == Kind::Number) {
      const float top = 20.0f + 50.0f * static_cast<float>(field);
      std::string row = "(none)";
      for (const auto& t : mln::test::shapes_of<TextShape>(h.last())) {
        const std::string& text = t.shape.galley->text;
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && t.shape.pos.y > top && t.shape.pos.y < top + 40.0f) row = text;
      }
      return row;
    }
    for (const AccessNode& n : h.last().access_nodes) {
      if (n.id == editors[field]) return n.value;
    }
    // Differs from the empty string, so an editor that was not drawn cannot pass for an empty one.
    return "(none)";
  }
};

TEST(FieldsWithoutAValue, EachKeepsItsOwn) {
  for (Kind kind : {Kind::Number, Kind::Search, Kind::Masked}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TwoFields t;
    t.kind = kind;
    t.frame();
    if (kind == Kind::Number) {
      // The first field's increase button, three times.
      for (int i = 0; i < 3; ++i) {
        // No width is given in the config, so this point, 12 in from the right end, counts on the
        // field being 88 wide by default.
        t.h.click({20.0f + 88.0f - 12.0f, 32.0f});
        t.frame();
      }
    } else {
      // Only valid after a frame, as the editor ids are filled in while drawing.
      t.h.ctx().request_focus(t.editors[0], true);
      for (int i = 0; i < 4; ++i) t.frame();
      t.h.type_text("abc");
      t.frame();
    }
    // Two passes without input, so the values must outlast the pass that changed them.
    t.frame();
    t.frame();
    EXPECT_EQ(t.shown(0), kind == Kind::Number ? "3" : "abc");
    EXPECT_EQ(t.shown(1), kind == Kind::Number ? "0" : "");
  }
}

}  // namespace
}  // namespace tessel
