/*
 * Offers the export formats in a modal and turns a click into an Export action. While the open
 * flag is set, show_export_dialog builds the modal's spec and passes the body and footer as
 * callbacks that report through two local flags. Those flags and the modal's own response then
 * meet in one closing branch, so every way out clears the state in the same manner.
 */
#include "app/views/shell/export_dialog.hpp"

#include <array>
#include <string>
#include <string_view>

#include "app/state/text_catalog.hpp"
#include "app/views/shell/option_card.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/settings_row.hpp"

namespace mln::app {
namespace {

struct FormatRow {
  tessel::IconId icon;
  std::string_view title_key;
  std::string_view description_key;
  service::ExportKind kind;
  // Such a row stays in the list but its button is disabled until the stems are available.
  bool needs_stems;
};

// The plain-text tab is listed last although its kind comes third.
constexpr std::array<FormatRow, 5> format_rows = {{
    {115, "export.midi", "export.midi_desc", service::ExportKind::Midi, false},
    {54, "export.pdf", "export.pdf_desc", service::ExportKind::TabPdf, false},
    {102, "export.bass_wav", "export.bass_wav_desc", service::ExportKind::BassStemWav, true},
    {43, "export.nobass_wav", "export.nobass_wav_desc", service::ExportKind::NoBassBackingWav, true},
    {56, "export.text", "export.text_desc", service::ExportKind::PlainText, false},
}};

}  // namespace

tessel::ModalSpec export_modal_spec(const tessel::Catalog& texts) {
  tessel::ModalSpec spec;
  spec.id = tessel::Id::from_text("mr-export-modal");
  spec.title = std::string(tessel::translate(texts, "export.title"));
  spec.subtitle = std::string(tessel::translate(texts, "export.subtitle"));
  spec.close_label = std::string(tessel::translate(texts, "common.close"));
  spec.width = 568.0f;
  spec.icon = 64;
  spec.badge_tone = tessel::NoticeTone::Info;
  spec.present_at_once = false;
  return spec;
}

void export_dialog_body(tessel::Region& ui, const tessel::Catalog& texts, bool& chosen,
                        std::vector<AppAction>& actions, bool stems_available) {
  show_option_card(ui, [&](tessel::Region& card) {
    for (std::size_t i = 0; i < format_rows.size(); ++i) {
      const FormatRow& row = format_rows[i];
      const tessel::IdScope row_scope(card, row.title_key);  // every row has an "Export" button
      // Without stems, the MIDI row gives true || false and stays enabled, while the bass WAV row
      // gives false || false and is disabled.
      const bool enabled = !row.needs_stems || stems_available;
      tessel::settings_row(card, row.icon, tessel::translate(texts, row.title_key),
                           tessel::translate(texts, row.description_key), [&](tessel::Region& control) {
                             tessel::ChildSpec scope;
                             scope.disabled = !enabled;
                             control.child(scope, [&](tessel::Region& r) {
                               tessel::ButtonConfig button;
                               button.label = std::string(tessel::translate(texts, "export.button"));
                               button.variant = tessel::ButtonVariant::Primary;
                               // Testing `enabled` again keeps the action from depending on how
                               // the kit reports a click inside a disabled child.
                               if (tessel::show_button(r, button).clicked() && enabled) {
                                 chosen = true;
                                 push_action(actions, actions::Export{row.kind});
                               }
                             });
                           });
      // Rules go between rows only, so five rows get four rules and none follows the last.
      if (i + 1 < format_rows.size()) option_card_rule(card);
    }
  });
}

void export_dialog_footer(tessel::Region& ui, const tessel::Catalog& texts, bool& footer_closed) {
  tessel::ButtonConfig close;
  close.label = std::string(tessel::translate(texts, "common.close"));
  close.variant = tessel::ButtonVariant::Ghost;
  if (tessel::show_button(ui, close).clicked()) footer_closed = true;
}

void show_export_dialog(tessel::Context& ctx, const FrameView& view, ShellUiState& state,
                        std::vector<AppAction>& actions) {
  if (!state.export_open) return;
  const tessel::Catalog texts = app_catalog(view.locale);
  // With no document the dialog still opens, with the two WAV rows disabled.
  const bool stems = view.document != nullptr && view.document->stems_available;
  bool chosen = false;
  bool footer_closed = false;
  // The callbacks write to the locals above by reference, so the flags have to be read after this
  // call, not before it.
  const tessel::ModalResponse response = tessel::show_modal(
      ctx, export_modal_spec(texts),
      [&](tessel::Region& body) { export_dialog_body(body, texts, chosen, actions, stems); },
      [&](tessel::Region& footer) { export_dialog_footer(footer, texts, footer_closed); });
  // Clearing the flag makes a later call with this state return at once; the pushed action carries
  // the same change to the dispatcher.
  if (chosen || footer_closed || response.closed) {
    state.export_open = false;
    push_action(actions, actions::ShowExport{false});
  }
}

}  // namespace mln::app
