/*
 * Draws the settings dialog and turns each change into an action. A setting's control starts every
 * pass from the value in the frame's view, lets the kit alter a local copy, and pushes an action
 * when the kit reports a change, so the rows follow the view and keep nothing themselves.
 * show_settings_dialog is the entry: it tests the open flag, builds the catalogue and gives the
 * modal a body of three cards and a footer. The shell state is written only to close this dialog
 * or, from the about row, to open the next one.
 */
#include "app/views/shell/settings_dialog.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/state/text_catalog.hpp"
#include "app/views/shell/option_card.hpp"
#include "app/views/shell/reference_dialogs.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/section_header.hpp"
#include "kit/tessel/components/segmented_control.hpp"
#include "kit/tessel/components/select.hpp"
#include "kit/tessel/components/settings_row.hpp"
#include "kit/tessel/components/toggle_row.hpp"

// Sections:
//   spec and footer
//   appearance, language and chord rows
//   workflow toggles
//   body and host step

namespace mln::app {
namespace {

std::string text_of(const tessel::Catalog& texts, std::string_view key) {
  return std::string(tessel::translate(texts, key));
}

// Ids come from fixed names and not from labels, so a control keeps its identity when the language
// changes.
std::uint64_t control_id(std::string_view name) { return tessel::Id::from_text(name).value(); }

// The kit's automatic size, as wide as the room allows up to 252 px.
tessel::SegmentedConfig segment_config(const tessel::Region& ui, std::string_view id) {
  tessel::SegmentedConfig config;
  config.id = control_id(id);
  // The inner max lifts a negative width to 0 before the cap applies: 400 gives 252, 180 stays
  // 180, and -5 gives 0.
  config.width = std::min(std::max(ui.available_width(), 0.0f), 252.0f);
  return config;
}

// Segment order of the accent control; the stored accent byte counts from blue.
constexpr std::array<tessel::Accent, 4> accent_segments = {tessel::Accent::Teal, tessel::Accent::Blue,
                                                           tessel::Accent::Amber, tessel::Accent::Graphite};

// Finds the segment that shows a stored accent byte, the reverse of the accent_segments lookup
// made when a segment is picked. Blue's byte, for instance, gives segment 1.
std::uint32_t accent_segment_of(std::uint8_t accent) {
  for (std::uint32_t i = 0; i < accent_segments.size(); ++i) {
    if (static_cast<std::uint8_t>(accent_segments[i]) == accent) return i;
  }
  // A byte that matches no segment is shown as the first one, teal. This affects the display
  // alone; nothing is pushed until the user picks a segment.
  return 0;
}

// A setting is rebuilt whole, so density and reduced motion are carried over here. Without that, a
// change of appearance or accent would lose two values that this dialog has no control for.
tessel::ThemeSetting with_bytes(tessel::ThemeSetting s, std::uint8_t appearance, std::uint8_t accent) {
  return tessel::ThemeSetting::make(s.comfortable_density(), s.reduced_motion(), appearance, accent);
}

void settings_footer(tessel::Region& ui, const tessel::Catalog& texts, bool& footer_closed) {
  tessel::ButtonConfig done;
  done.label = text_of(texts, "common.done");
  done.variant = tessel::ButtonVariant::Primary;
  // Only reports the click; show_settings_dialog does the closing. The flag is set but never
  // cleared here, so the caller must start it at false.
  if (tessel::show_button(ui, done).clicked()) footer_closed = true;
}

void section_heading(tessel::Region& ui, const tessel::Catalog& texts, std::string_view key, tessel::IconId icon) {
  tessel::SectionHeaderConfig header;
  header.title = text_of(texts, key);
  header.icon = icon;
  tessel::settings_section_header(ui, header);
}

// Draws one row with a switch and pushes on_flip when it is flipped. The actions passed in are
// toggles that carry no new value, so each flip must push exactly one; a second would undo the
// first.
void toggle_setting(tessel::Region& card, const tessel::Catalog& texts, tessel::IconId icon,
                    std::string_view title_key, std::string_view description_key, bool value, AppAction on_flip,
                    std::vector<AppAction>& actions) {
  const std::string title = text_of(texts, title_key);
  tessel::settings_row(card, icon, title, tessel::translate(texts, description_key), [&](tessel::Region& control) {
    // A copy for the kit to flip. The setting itself changes once the action is applied, and the
    // next pass starts again from the view's value.
    bool shown = value;
    // The row's title already names it: the switch's label is its tooltip.
    if (tessel::toggle_row({title, &shown, tessel::ControlSize::Auto, 0}, control).changed) {
      // The action is owned by this call and used at most once in a pass, so it can be moved into
      // the list.
      push_action(actions, std::move(on_flip));
    }
  });
}

}  // namespace

tessel::ModalSpec settings_modal_spec(const tessel::Catalog& texts) {
  tessel::ModalSpec spec;
  spec.id = tessel::Id::from_text("mr-settings-modal");
  spec.title = text_of(texts, "settings.title");
  spec.subtitle = text_of(texts, "settings.subtitle");
  spec.close_label = text_of(texts, "common.close");
  spec.width = 632.0f;
  spec.icon = 195;
  spec.badge_tone = tessel::NoticeTone::Info;
  spec.present_at_once = false;
  return spec;
}

// --- appearance, language and chord rows --------------------------------------------

void settings_appearance_rows(tessel::Region& ui, const tessel::Catalog& texts, tessel::ThemeSetting current,
                              std::vector<AppAction>& actions) {
  tessel::settings_row(ui, 202, text_of(texts, "menu.theme_sub"), tessel::translate(texts, "settings.theme_desc"),
                       [&](tessel::Region& control) {
                         // Segment i is appearance byte i: system, light, dark.
                         const std::array<tessel::SegmentOption, 3> options = {{
                             {text_of(texts, "theme.system"), 202},
                             {text_of(texts, "theme.light"), 200},
                             {text_of(texts, "theme.dark"), 201},
                         }};
                         // The kit writes the picked segment into this variable. The range test
                         // after the call guards the cast to a byte and, in the accent row below,
                         // the index into accent_segments.
                         std::uint32_t selection = current.appearance_byte();
                         if (tessel::segmented_control(segment_config(control, "mr-settings-appearance"), control,
                                                       selection, options)
                                 .changed &&
                             selection < options.size()) {
                           // Only the appearance byte is new; the accent byte goes through
                           // unchanged. The accent row does the opposite.
                           push_action(actions, actions::SetAppearance{with_bytes(
                                                    current, static_cast<std::uint8_t>(selection),
                                                    current.accent_byte())});
                         }
                       });
  option_card_rule(ui);
  tessel::settings_row(ui, 99, text_of(texts, "menu.accent_sub"), tessel::translate(texts, "settings.accent_desc"),
                       [&](tessel::Region& control) {
                         // These labels must stay in the order of accent_segments: the index
                         // picked here is looked up there, so swapping two labels alone would
                         // apply the wrong colour.
                         const std::array<tessel::SegmentOption, 4> options = {{
                             {text_of(texts, "accent.teal")},
                             {text_of(texts, "accent.blue")},
                             {text_of(texts, "accent.amber")},
                             {text_of(texts, "accent.graphite")},
                         }};
                         std::uint32_t selection = accent_segment_of(current.accent_byte());
                         if (tessel::segmented_control(segment_config(control, "mr-settings-accent"), control,
                                                       selection, options)
                                 .changed &&
                             selection < options.size()) {
                           // The index is translated through the table because segment order and
                           // byte order differ; casting the index itself would store another
                           // accent.
                           push_action(actions, actions::SetAppearance{with_bytes(
                                                    current, current.appearance_byte(),
                                                    static_cast<std::uint8_t>(accent_segments[selection]))});
                         }
                       });
}

void settings_language_row(tessel::Region& ui, const tessel::Catalog& texts, Language current,
                           std::vector<AppAction>& actions) {
  tessel::settings_row(
      ui, 196, text_of(texts, "settings.lang_label"), tessel::translate(texts, "settings.lang_desc"),
      [&](tessel::Region& control) {
        // Sized by the kit's language count but filled from all_app_locales, so the two must agree
        // in length.
        std::array<tessel::SelectOption, tessel::language_count> options;
        for (std::size_t i = 0; i < tessel::language_count; ++i) {
          options[i].value = std::string(app_locale_code(all_app_locales[i]));
          // Each language is listed under its own name, so users can find theirs even when the
          // current language is foreign to them.
          options[i].label = std::string(app_locale_native_name(all_app_locales[i]));
        }
        tessel::SelectConfig config;
        config.id = control_id("mr-settings-language");
        // Unlike the segmented controls, the list has a lower bound too: 40 becomes 72, 180 stays
        // 180 and 400 becomes 252.
        config.width = std::clamp(control.available_width(), 72.0f, 252.0f);
        config.default_icon = 196;
        // The list is in the menus' order, not the kit's numbering.
        std::size_t index = static_cast<std::size_t>(std::ranges::find(all_app_locales, current) - all_app_locales.begin());
        // If the current language is not in the list, the search leaves the index at the list's
        // end; the range test keeps that value from being used as an index.
        if (tessel::select_dropdown_index(control, config, index, options).changed && index < tessel::language_count) {
          push_action(actions, actions::SetLanguage{all_app_locales[index]});
        }
      });
}

void settings_chord_row(tessel::Region& ui, const tessel::Catalog& texts, ChordDisplay current,
                        std::vector<AppAction>& actions) {
  tessel::settings_row(ui, 115, text_of(texts, "menu.chord_sub"), tessel::translate(texts, "settings.chord_desc"),
                       [&](tessel::Region& control) {
                         // Sample chords instead of translated words: the first shows the absolute
                         // form, the second the degree form.
                         const std::array<tessel::SegmentOption, 2> options = {{{"Em7", 115}, {"1m7", 216}}};
                         // Segment 1 is Degree and 0 is Absolute. The push below converts back by
                         // the same rule, so both depend on the order of the options above.
                         std::uint32_t selection = current == ChordDisplay::Degree ? 1 : 0;
                         if (tessel::segmented_control(segment_config(control, "mr-settings-chord"), control,
                                                       selection, options)
                                 .changed &&
                             selection < options.size()) {
                           push_action(actions, actions::SetChordDisplay{selection == 1 ? ChordDisplay::Degree
                                                                                        : ChordDisplay::Absolute});
                         }
                       });
}

// --- workflow toggles ------------------------------------------------------------

void settings_workflow_toggles(tessel::Region& ui, const tessel::Catalog& texts, const FrameView& view,
                               std::vector<AppAction>& actions) {
  // Without a document the switch shows off, but it stays usable and a flip still pushes its
  // action.
  const bool follow = view.document != nullptr && view.document->follow_playhead;
  toggle_setting(ui, texts, 46, "menu.follow_playhead", "settings.follow_desc", follow,
                 actions::ToggleFollowPlayhead{}, actions);
  option_card_rule(ui);
  // This value and the next come from the view itself, not from the document, so both show
  // correctly when no document is open.
  toggle_setting(ui, texts, 116, "menu.audition_toggle", "settings.audition_desc", view.audition_on_edit,
                 actions::ToggleAuditionOnEdit{}, actions);
  option_card_rule(ui);
  toggle_setting(ui, texts, 43, "menu.auto_separate", "settings.separate_desc", view.auto_separate,
                 actions::ToggleAutoSeparate{}, actions);
}

// --- body and host step --------------------------------------------------------------

void settings_dialog_body(tessel::Region& ui, const tessel::Catalog& texts, const FrameView& view,
                          ShellUiState& state, std::vector<AppAction>& actions) {
  // Includes a strip of full width and no height before anything else, so the body spans the
  // available width even if its rows are narrower.
  ui.expand_to_include(tessel::Rect::from_min_size(ui.cursor(), {ui.available_width(), 0.0f}));
  section_heading(ui, texts, "settings.sec_appearance", 98);
  show_option_card(ui, [&](tessel::Region& card) {
    settings_appearance_rows(card, texts, view.theme_setting, actions);
    option_card_rule(card);
    settings_language_row(card, texts, view.locale, actions);
  });
  ui.add_space(8.0f);
  section_heading(ui, texts, "settings.sec_workflow", 101);
  show_option_card(ui, [&](tessel::Region& card) {
    // The document stores a bool where the row wants a ChordDisplay; no document reads as
    // Absolute.
    const bool degrees = view.document != nullptr && view.document->show_degrees;
    settings_chord_row(card, texts, degrees ? ChordDisplay::Degree : ChordDisplay::Absolute, actions);
    option_card_rule(card);
    settings_workflow_toggles(card, texts, view, actions);
  });
  ui.add_space(8.0f);
  section_heading(ui, texts, "settings.sec_about", 132);
  // The only row given the shell state, because its button has to close this dialog and open
  // another in the same pass.
  show_option_card(ui, [&](tessel::Region& card) { settings_about_row(card, texts, state, actions); });
}

void show_settings_dialog(tessel::Context& ctx, const FrameView& view, ShellUiState& state,
                          std::vector<AppAction>& actions) {
  if (!state.settings_open) return;
  // Built from the view's locale, so a language picked in the row below changes these texts only
  // once a later view carries it.
  const tessel::Catalog texts = app_catalog(view.locale);
  // Shared with the footer callback and read after the modal returns, beside the modal's own
  // close, so both ways out meet in one test.
  bool footer_closed = false;
  const tessel::ModalResponse response = tessel::show_modal(
      ctx, settings_modal_spec(texts),
      [&](tessel::Region& body) { settings_dialog_body(body, texts, view, state, actions); },
      [&](tessel::Region& footer) { settings_footer(footer, texts, footer_closed); });
  // The about row may have closed it already, and pushed its own actions.
  if (state.settings_open && (footer_closed || response.closed)) {
    state.settings_open = false;
    // Pushed only when this step closes the dialog itself, so one closing yields one action.
    push_action(actions, actions::ShowSettings{false});
  }
}

}  // namespace mln::app
