/*
 * Checks the helpers that turn updater data into what is shown: texts by language, sizes and
 * fractions, and the icon, header and footer action by phase. A tessel::Harness supplies the
 * context for the language lookup; the other two tests need none and compare results with fixed
 * values.
 */
#include "kit/update/update_texts.hpp"

#include <gtest/gtest.h>

#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace mln::update {
namespace {

TEST(UpdateTexts, FollowTheActiveLanguage) {
  tessel::Harness h;
  EXPECT_EQ(update_texts(h.ctx()).title, "Software Update");  // none set
  EXPECT_EQ(update_texts(h.ctx()).new_version, "New version");
  // Changes only what update_texts reads from the context; update_texts_for takes its language as
  // an argument, so the lines after the next one need no further switch.
  tessel::set_ui_language(h.ctx(), tessel::Language::ZhHant);
  EXPECT_EQ(update_texts(h.ctx()).new_version, "可更新至");
  EXPECT_EQ(update_texts_for(tessel::Language::ZhCn).new_version, "可更新到");
  EXPECT_EQ(update_texts_for(tessel::Language::Fr).preparing, "Préparation de l’installation…");
  EXPECT_EQ(update_texts_for(tessel::Language::Ru).incomplete, "Не удалось обновить");
  for (std::uint8_t l = 0; l < tessel::language_count; ++l) {
    const UpdateTexts& t = update_texts_for(static_cast<tessel::Language>(l));
    // A text added to UpdateTexts has to be added to this list by hand, or an empty translation of
    // it goes unnoticed.
    for (std::string_view s : {t.title, t.auto_check, t.check, t.checking, t.up_to_date, t.new_version, t.download,
                               t.downloading, t.show_installer, t.install, t.preparing, t.ready, t.incomplete}) {
      EXPECT_FALSE(s.empty()) << int(l);
    }
  }
}

TEST(UpdateTexts, SizesAndProgress) {
  EXPECT_EQ(megabytes_text(1234567), "1.2 MB");
  EXPECT_EQ(download_progress_text(500000, 1234567), "0.5 / 1.2 MB");
  EXPECT_NEAR(download_fraction(500000, 1234567), 0.405f, 0.001f);
  EXPECT_EQ(download_progress_text(0, 0), "0.0 / 0.0 MB");
  // A zero total must give 0 instead of a division by zero, and 9 of 4 bytes, a ratio of 2.25, is
  // capped at a full bar.
  EXPECT_EQ(download_fraction(0, 0), 0.0f);
  EXPECT_EQ(download_fraction(9, 4), 1.0f);
  EXPECT_EQ(version_label("0.1.14"), "v0.1.14");
}

TEST(UpdateTexts, IconsAndFooterByPhase) {
  Download d;
  d.version = "2.0.1";
  d.size = 3;
  // The order must follow phase_number, because index i picks both the phase and its row in the
  // three tables below.
  const std::vector<UpdatePhase> phases = {
      phase::Idle{},  phase::Checking{}, phase::UpToDate{}, phase::Available{d}, phase::Downloading{1, 3},
      phase::Ready{d, "/x", std::nullopt}, phase::Preparing{}, phase::Done{}, phase::Error{"m"}, phase::Incomplete{}};
  const std::uint16_t menu[] = {93, 93, 93, 61, 93, 61, 93, 93, 93, 93};
  using enum tessel::NoticeTone;
  const std::pair<std::uint16_t, tessel::NoticeTone> header[] = {
      {209, Info}, {209, Info}, {139, Success}, {61, Info},    {61, Info},
      {61, Info},  {61, Info},  {139, Success}, {134, Error}, {134, Warning}};
  // An empty string stands for a phase that offers no footer action.
  const char* footer[] = {"Check for updates", "", "Check for updates", "Download update", "", "Install update",
                          "", "", "Check for updates", "Check for updates"};
  const UpdateTexts& en = update_texts_for(std::nullopt);
  for (std::size_t i = 0; i < phases.size(); ++i) {
    EXPECT_EQ(phase_number(phases[i]), i);
    EXPECT_EQ(update_menu_icon(phases[i]), menu[i]) << i;
    EXPECT_EQ(update_phase_header(phases[i]).icon, header[i].first) << i;
    EXPECT_EQ(update_phase_header(phases[i]).tone, header[i].second) << i;
    const auto action = update_footer_action(phases[i], en);
    EXPECT_EQ(action ? std::string(action->label) : "", footer[i]) << i;
  }
  const auto install = update_footer_action(phases[5], en);
  // Fatal on failure, because std::get in the next line would throw for any other alternative.
  ASSERT_TRUE(std::holds_alternative<dialog_action::StartInstall>(install->action));
  EXPECT_EQ(std::get<dialog_action::StartInstall>(install->action).path, "/x");
}

}  // namespace
}  // namespace mln::update
