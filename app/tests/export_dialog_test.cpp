// The export dialog in the modal host, through the harness: which formats can be chosen, what
// a choice pushes, and the ways to close it without exporting.

#include "app/views/shell/export_dialog.hpp"

#include "app/views/shell/modal_host.hpp"

#include <gtest/gtest.h>

#include "app/tests/dialog_rig.hpp"
#include "engine/domain/session_document.hpp"

namespace mln::app {
namespace {

using tessel::AccessRole;

struct ExportRig : testing::DialogRig {
  domain::SessionDocument document = domain::new_session_document(false, true);

  ExportRig() {
    state.startup_open = false;
    state.export_open = true;
  }
  void show(tessel::Context& ctx) {
    FrameView view;
    view.document = &document;
    show_modals(ctx, view, state, actions);
  }
  std::function<void(tessel::Context&)> ui() {
    return [this](tessel::Context& ctx) { show(ctx); };
  }
  std::vector<bool> buttons_enabled() const {
    std::vector<bool> enabled;
    for (const auto& n : nodes(AccessRole::Button, "Export")) enabled.push_back(n.enabled);
    return enabled;
  }
};

TEST(ExportDialog, WithoutStemsTheWavRowsAreOffAndBecomeAvailableWhileOpen) {
  ExportRig rig;
  rig.settle(rig.ui());
  ASSERT_EQ(rig.buttons_enabled(), (std::vector<bool>{true, true, false, false, true}));

  // A click on the bass-stem row's greyed button does nothing.
  const tessel::Vec2 bass_wav = rig.nodes(AccessRole::Button, "Export")[2].rect.center();
  rig.h.click(bass_wav);
  rig.frame(rig.ui());
  EXPECT_TRUE(rig.actions.empty());
  EXPECT_TRUE(rig.state.export_open);

  rig.document.stems_available = true;
  rig.frame(rig.ui());
  EXPECT_EQ(rig.buttons_enabled(), (std::vector<bool>(5, true)));
  rig.h.click(bass_wav);
  rig.frame(rig.ui());
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::Export{service::ExportKind::BassStemWav},
                                                 actions::ShowExport{false}}));
}

TEST(ExportDialog, EachRowExportsItsKindAndThenCloses) {
  // The plain-text tab is the last row although its kind is 2.
  const std::vector<service::ExportKind> kinds = {
      service::ExportKind::Midi, service::ExportKind::TabPdf, service::ExportKind::BassStemWav,
      service::ExportKind::NoBassBackingWav, service::ExportKind::PlainText};
  for (std::size_t row = 0; row < kinds.size(); ++row) {
    ExportRig rig;
    rig.document.stems_available = true;
    rig.settle(rig.ui());
    rig.h.click(rig.nodes(AccessRole::Button, "Export").at(row).rect.center());
    rig.frame(rig.ui());
    EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::Export{kinds[row]}, actions::ShowExport{false}})) << row;
    EXPECT_FALSE(rig.state.export_open);
  }
  EXPECT_EQ(static_cast<int>(kinds.back()), 2);
}

TEST(ExportDialog, EscapeTheCloseButtonsAndTheScrimCloseWithoutExporting) {
  enum class Way { Escape, Header, Footer, Scrim };
  for (const Way way : {Way::Escape, Way::Header, Way::Footer, Way::Scrim}) {
    ExportRig rig;
    rig.settle(rig.ui());
    // The header's close control comes first, the footer's button last.
    const auto closes = rig.nodes(AccessRole::Button, "Close");
    ASSERT_EQ(closes.size(), 2u);
    switch (way) {
      case Way::Escape: rig.h.press_key(tessel::Key::Escape); break;
      case Way::Header: rig.h.click(closes.front().rect.center()); break;
      case Way::Footer: rig.h.click(closes.back().rect.center()); break;
      case Way::Scrim: rig.h.click({4.0f, 4.0f}); break;
    }
    rig.frame(rig.ui());
    EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::ShowExport{false}})) << static_cast<int>(way);
    EXPECT_FALSE(rig.state.export_open);
    // Closed: the next frame draws nothing and pushes nothing.
    rig.frame(rig.ui());
    EXPECT_TRUE(rig.actions.empty());
    EXPECT_TRUE(rig.nodes(AccessRole::Button, "Export").empty());
  }
}

}  // namespace
}  // namespace mln::app
