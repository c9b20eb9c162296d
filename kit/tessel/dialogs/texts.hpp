#pragma once
// The kit dialogs' own texts: one complete record per UI language, filled
// at compile time from the dialogs' keyed table ("dialog.close"...) and
// chosen by the window's active language. A dialog falls back to these
// whenever its caller left a text unset. Fixed data: nothing is allocated
// or cached.

#include <array>
#include <cstddef>
#include <string_view>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

struct DialogTexts {
  std::string_view close, cancel, confirm, save, discard, copy, copied, retry, clear, search_placeholder;
  std::string_view no_results, open_folder, reveal_logs, dont_ask_again, about_title, version, build, platform,
      build_channel, copy_info;
  std::string_view notices, shortcuts, website, privacy_policy, copyright, close_product_title, open_file_title,
      new_document_title, switch_document_title, unsaved_body;
  std::string_view unsaved_workspace_body, save_and_close, save_and_continue, save_as, discard_changes,
      keep_editing, saving, unsaved, recent, clear_recent;
  std::string_view try_sample, start_blank, show_on_launch, drop_hint, shortcuts_title, shortcuts_subtitle,
      shortcuts_filter, shortcuts_empty, elapsed_label, cancelling;
  std::string_view working, notices_title, notices_subtitle, notices_filter, copy_notices, name_required,
      max_length, delete_title, delete_, replace_title;
  std::string_view replace, reset_title, reset, clear_content_title, clear_content, type_to_confirm, error_title,
      technical_details, copy_diagnostics;
};

inline constexpr std::size_t dialog_text_slot_count = 69;

// The records in language order (en, zh-CN, zh-Hant, ja, ko, de, fr, es, pt, ru).
const std::array<const DialogTexts*, 10>& dialog_text_records() noexcept;
// The record of the window's active language; English when none is active.
const DialogTexts& dialog_texts(const Context& ctx) noexcept;
// One slot by its number (0-68), for code that walks the record.
std::string_view dialog_text_slot(const DialogTexts& texts, std::size_t slot) noexcept;

}  // namespace tessel
