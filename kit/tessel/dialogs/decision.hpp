#pragma once
// The unsaved-changes decision: its texts, the file icon of the document
// card, and the pass-safe hand-over of a decision made in a pass the GUI
// library throws away.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/tessel/dialogs/texts.hpp"
#include "kit/tessel/ui/context.hpp"

namespace tessel {

enum class DecisionKindTag : std::uint8_t { CloseProduct, OpenOther, NewDocument, SwitchTo, Custom };

struct DecisionKind {
  DecisionKindTag tag = DecisionKindTag::OpenOther;
  std::string text;     // the product name (CloseProduct) or the target name (SwitchTo)
  std::string title;    // Custom only
  std::string message;  // Custom only
};

enum class DecisionOutcome : std::uint8_t { Pending, Save, Discard, Cancel };

struct DecisionTexts {
  std::string title;
  std::string_view message, save, discard, cancel;
};

// The views point into `texts`, `kind` and the labels: keep them alive.
DecisionTexts decision_texts(const DialogTexts& texts, const DecisionKind& kind, bool save_available,
                             bool needs_save_as, std::optional<std::string_view> save_label,
                             std::optional<std::string_view> discard_label,
                             std::optional<std::string_view> cancel_label);

struct DecisionDialog {
  DecisionKind kind{};
  Id id;  // "mr-unsaved-confirm" in the application
  std::optional<std::string> document_name{};
  std::optional<std::string> document_detail{};
  std::optional<std::string> save_label{};
  std::optional<std::string> discard_label{};
  std::optional<std::string> cancel_label{};
  bool save_available = false;
  bool needs_save_as = false;
  bool busy = false;  // a save is under way: every way out is closed
};

// Call every pass while the decision is pending; stop once it returns
// something other than Pending.
DecisionOutcome show_decision_dialog(const DecisionDialog& dialog, Context& ctx);

// The icon of a document by the ending of its name (ASCII case folded).
std::uint8_t document_icon(std::string_view name) noexcept;

// A decision made in a pass that will be discarded is parked and handed to
// the next kept pass; a kept pass's own decision wins over a parked one.
DecisionOutcome settle_decision_outcome(Context& ctx, Id memory_id, DecisionOutcome outcome);
bool settle_shortcuts_closed(Context& ctx, Id memory_id, bool closed);

}  // namespace tessel
