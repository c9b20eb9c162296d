/*
 * Chooses the wording and the document icon for the unsaved-changes decision, and carries a result
 * across a pass that is thrown away. The wording and icon depend on the arguments alone. The two
 * settle functions keep state in the context under the caller's id, so they need the same id in
 * each pass and must run even when nothing was decided, or a parked result is not picked up.
 */
#include "kit/tessel/dialogs/decision.hpp"

#include <algorithm>
#include <array>

#include "core/base/ascii_lower.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/memory_values.hpp"

namespace tessel {
namespace {

constexpr std::uint8_t icon_audio = 57;
constexpr std::uint8_t icon_score = 115;
constexpr std::uint8_t icon_data = 56;
constexpr std::uint8_t icon_text = 54;
constexpr std::uint8_t icon_file = 197;

}  // namespace

DecisionTexts decision_texts(const DialogTexts& texts, const DecisionKind& kind, bool save_available,
                             bool needs_save_as, std::optional<std::string_view> save_label,
                             std::optional<std::string_view> discard_label,
                             std::optional<std::string_view> cancel_label) {
  DecisionTexts out;
  switch (kind.tag) {
    case DecisionKindTag::CloseProduct:
      out.title = fill_placeholder(texts.close_product_title, "product", kind.text);
      break;
    case DecisionKindTag::OpenOther: out.title = std::string(texts.open_file_title); break;
    case DecisionKindTag::NewDocument: out.title = std::string(texts.new_document_title); break;
    case DecisionKindTag::SwitchTo:
      out.title = fill_placeholder(texts.switch_document_title, "target", kind.text);
      break;
    case DecisionKindTag::Custom: out.title = kind.title; break;
  }
  if (kind.tag == DecisionKindTag::Custom) {
    out.message = kind.message;
  } else {
    out.message = save_available ? texts.unsaved_body : texts.unsaved_workspace_body;
  }
  // The caller's label wins even over the save-as wording, and a label that is present but empty
  // is still used. This text is filled in whether or not saving is available.
  if (save_label) {
    out.save = *save_label;
  } else if (needs_save_as) {
    out.save = texts.save_as;
  } else {
    out.save = kind.tag == DecisionKindTag::CloseProduct ? texts.save_and_close : texts.save_and_continue;
  }
  out.discard = discard_label ? *discard_label : texts.discard_changes;
  out.cancel = cancel_label ? *cancel_label : texts.keep_editing;
  return out;
}

std::uint8_t document_icon(std::string_view name) noexcept {
  struct Family {
    std::array<std::string_view, 7> endings;
    std::uint8_t icon;
  };
  // ".mlnproj" is this program's own project bundle; ".csv" holds exported data.
  static constexpr Family families[] = {
      {{".wav", ".mp3", ".flac", ".m4a", ".ogg", ".aif", ".aiff"}, icon_audio},
      {{".mid", ".midi", ".mxl", ".musicxml", ".mlnproj"}, icon_score},
      {{".pcap", ".pcapng", ".json", ".csv"}, icon_data},
      {{".pdf", ".md", ".txt"}, icon_text},
  };
  if (name.size() < 3) return icon_file;
  for (const Family& f : families) {
    for (std::string_view e : f.endings) {
      // Families with fewer than seven endings leave empty views in the array; without the empty
      // test such a view would match any name. "Take.WAV" matches ".wav" and gets icon_audio.
      if (!e.empty() && mln::ascii_iends_with(name, e)) return f.icon;
    }
  }
  return icon_file;
}

DecisionOutcome settle_decision_outcome(Context& ctx, Id memory_id, DecisionOutcome outcome) {
  if (ctx.will_discard()) {
    if (outcome != DecisionOutcome::Pending) park_decision_outcome(ctx, memory_id, static_cast<std::uint8_t>(outcome));
    return DecisionOutcome::Pending;
  }
  // Taken before `outcome` is tested, so the take also runs when this pass's own decision wins.
  const std::uint8_t parked = take_decision_outcome(ctx, memory_id);
  if (outcome != DecisionOutcome::Pending) return outcome;
  // Only values below decision_none are cast to the enum; anything else reads as Pending.
  return parked < decision_none ? static_cast<DecisionOutcome>(parked) : DecisionOutcome::Pending;
}

bool settle_shortcuts_closed(Context& ctx, Id memory_id, bool closed) {
  if (ctx.will_discard()) {
    // Only a close is parked; an open state writes nothing, so it cannot overwrite a close parked
    // by an earlier discarded pass.
    if (closed) park_shortcuts_close(ctx, memory_id, 1);
    return false;
  }
  const std::uint8_t parked = take_shortcuts_close(ctx, memory_id);
  return closed || parked == 1;
}

}  // namespace tessel
