/*
 * Shows the main window's dialogs from the flags in ShellUiState and turns their answers into
 * actions. The startup, shortcuts, about and unsaved-changes steps build their kit descriptors
 * anew in each pass they are open; export and settings are steps of their own that are only called
 * from here. Closing a flagged dialog takes two writes that must stay paired: clearing the flag
 * and pushing the matching action. The unsaved question has no flag: the pending ConfirmKind picks
 * the question on the way in and the confirming action on the way out.
 */
#include "app/views/shell/modal_host.hpp"

#include "app/state/editor_app.hpp"
#include "app/state/product_links.hpp"
#include "app/state/text_catalog.hpp"
#include "app/views/shell/export_dialog.hpp"
#include "app/views/shell/reference_dialogs.hpp"
#include "app/views/shell/settings_dialog.hpp"
#include "app/views/shell/startup_dialog.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/dialogs/about.hpp"
#include "kit/tessel/dialogs/shortcuts.hpp"

namespace mln::app {
namespace {

void show_startup(tessel::Context& ctx, const tessel::Catalog& catalog, const FrameView& view, ShellUiState& state,
                  std::vector<AppAction>& actions) {
  tessel::ModalSpec spec;
  spec.id = tessel::Id::from_text("mr-startup-modal");
  spec.title = std::string(tessel::translate(catalog, "startup.title"));
  spec.subtitle = std::string(tessel::translate(catalog, "startup.subtitle"));
  spec.close_label = std::string(tessel::translate(catalog, "common.close"));
  spec.width = 548.0f;
  spec.icon = tessel::IconId{102};
  spec.badge_tone = tessel::NoticeTone::Info;
  spec.present_at_once = true;
  // Handed to the body and the footer and read after show_modal returns, so an answer given in
  // this pass also closes the dialog in this pass.
  bool chosen = false;
  bool footer_closed = false;
  const tessel::ModalResponse response = tessel::show_modal(
      ctx, spec, [&](tessel::Region& body) { startup_dialog_body(body, catalog, chosen, actions, view.recent_files); },
      [&](tessel::Region& footer) { startup_dialog_footer(footer, catalog, footer_closed); });
  // A chosen option, the footer and the modal's own close all end in the same dismissal. The body
  // has the action list too, so whatever it pushes is pushed before DismissStartup.
  if (chosen || footer_closed || response.closed) {
    state.startup_open = false;
    push_action(actions, actions::DismissStartup{});
  }
}

void show_shortcuts(tessel::Context& ctx, const tessel::Catalog& catalog, ShellUiState& state,
                    std::vector<AppAction>& actions) {
  const std::vector<tessel::ShortcutCategory> categories = shortcut_categories(catalog);
  tessel::ShortcutsDialog dialog;
  dialog.id = tessel::Id::from_text("mr-shortcuts-modal");
  dialog.categories = categories;
  dialog.title = std::string(tessel::translate(catalog, "shortcuts.title"));
  dialog.subtitle = std::string(tessel::translate(catalog, "shortcuts.subtitle"));
  dialog.width = 560.0f;
  if (tessel::show_shortcuts_dialog(dialog, ctx)) {
    state.shortcuts_open = false;
    push_action(actions, actions::ShowShortcuts{false});
  }
}

void show_about(tessel::Context& ctx, const tessel::Catalog& catalog, ShellUiState& state,
                std::vector<AppAction>& actions) {
  // The theme is read from the context because no region is open yet at this point.
  const tessel::AboutDialog dialog = about_dialog_descriptor(catalog, tessel::context_theme(ctx), build_product_links());
  switch (tessel::show_about_dialog(dialog, ctx)) {
    case tessel::AboutAction::Close:
      state.about_open = false;
      push_action(actions, actions::ShowAbout{false});
      break;
    case tessel::AboutAction::ShowShortcuts:
      // The shortcuts step has run already: the dialog shows from the next frame.
      state.about_open = false;
      state.shortcuts_open = true;
      // Two flags changed, so two actions follow: about and shortcuts are swapped, not stacked.
      push_action(actions, actions::ShowAbout{false});
      push_action(actions, actions::ShowShortcuts{true});
      break;
    // Any other outcome leaves the dialog open and pushes nothing.
    default:
      break;
  }
}

void ask_unsaved(tessel::Context& ctx, const tessel::Catalog& catalog, ShellUiState& state,
                 std::vector<AppAction>& actions) {
  const std::optional<tessel::DecisionKindTag> tag = decision_kind_for(state.pending_confirm);
  // None has no question. show_modals filters it out already, and this test keeps the dereference
  // below valid for any other caller.
  if (!tag) return;
  tessel::DecisionDialog dialog;
  dialog.kind.tag = *tag;
  dialog.kind.text = std::string(kDisplayName);
  dialog.id = tessel::Id::from_text("mr-unsaved-confirm");
  dialog.discard_label = std::string(tessel::translate(catalog, "confirm.discard"));
  // ReplaceEdits maps to the kit's Custom kind, so its title and message are supplied here, and
  // its button says replace instead of discard. The other kinds set only the tag and the product
  // name.
  if (state.pending_confirm == ConfirmKind::ReplaceEdits) {
    dialog.kind.title = std::string(tessel::translate(catalog, "confirm.replace_edits_title"));
    dialog.kind.message = std::string(tessel::translate(catalog, "confirm.replace_edits_body"));
    dialog.discard_label = std::string(tessel::translate(catalog, "confirm.replace"));
  }
  dialog.cancel_label = std::string(tessel::translate(catalog, "common.cancel"));
  // While the outcome is Pending nothing changes, so the question is asked again in the next pass.
  settle_confirm(tessel::show_decision_dialog(dialog, ctx), state, actions);
}

}  // namespace

std::optional<tessel::DecisionKindTag> decision_kind_for(ConfirmKind kind) noexcept {
  switch (kind) {
    case ConfirmKind::OpenPending: return tessel::DecisionKindTag::OpenOther;
    case ConfirmKind::QuitApp: return tessel::DecisionKindTag::CloseProduct;
    // These two share one question but not one action: settle_confirm tells them apart again by
    // the pending kind, so that kind must survive until the answer is settled.
    case ConfirmKind::DemoGroove:
    case ConfirmKind::NewEmptySession: return tessel::DecisionKindTag::NewDocument;
    case ConfirmKind::ReplaceEdits: return tessel::DecisionKindTag::Custom;
    case ConfirmKind::None: break;
  }
  // Reached for None and for a value outside the enumerators. With no default in the switch, a
  // compiler that warns about unhandled enumerators can point out a new kind missing here.
  return std::nullopt;
}

void settle_confirm(tessel::DecisionOutcome outcome, ShellUiState& state, std::vector<AppAction>& actions) {
  switch (outcome) {
    case tessel::DecisionOutcome::Pending:
      // Returning, not breaking, skips the reset at the end and keeps the question open.
      return;
    case tessel::DecisionOutcome::Discard:
      // Reads the pending kind before it is cleared below. With QuitApp pending, Discard pushes
      // ConfirmQuit and Cancel pushes CancelConfirm; both then leave None.
      switch (state.pending_confirm) {
        case ConfirmKind::OpenPending: push_action(actions, actions::ConfirmOpenPending{}); break;
        case ConfirmKind::QuitApp: push_action(actions, actions::ConfirmQuit{}); break;
        case ConfirmKind::DemoGroove: push_action(actions, actions::ConfirmDemoGroove{}); break;
        case ConfirmKind::NewEmptySession: push_action(actions, actions::ConfirmNewSession{}); break;
        case ConfirmKind::ReplaceEdits: push_action(actions, actions::ConfirmTranscribe{}); break;
        case ConfirmKind::None: return;
      }
      break;
    case tessel::DecisionOutcome::Save:  // never offered: the question has no save
    case tessel::DecisionOutcome::Cancel:
      push_action(actions, actions::CancelConfirm{});
      break;
  }
  // Shared by all settled answers, so neither branch can leave a question behind that would be
  // asked a second time.
  state.pending_confirm = ConfirmKind::None;
}

void show_modals(tessel::Context& ctx, const FrameView& view, ShellUiState& state, std::vector<AppAction>& actions) {
  const tessel::Catalog catalog = app_catalog(view.locale);
  if (state.startup_open) show_startup(ctx, catalog, view, state, actions);
  // Called without a flag check, unlike its neighbours; the settings step below tests its own flag
  // and returns at once when it is off.
  show_export_dialog(ctx, view, state, actions);
  // Before the about step: the settings' about row opens it in this pass.
  show_settings_dialog(ctx, view, state, actions);
  if (state.shortcuts_open) show_shortcuts(ctx, catalog, state, actions);
  if (state.about_open) show_about(ctx, catalog, state, actions);
  if (state.pending_confirm != ConfirmKind::None) ask_unsaved(ctx, catalog, state, actions);
}

}  // namespace mln::app
