// The File and Edit menus through the harness: what an empty session, a
// recording without notes and a clipboard enable, the Recent Files list,
// and the export row's dialog flag.

#include <gtest/gtest.h>

#include "app/state/document_names.hpp"
#include "app/state/recent_files.hpp"
#include "app/tests/menu_host.hpp"
#include "app/views/shell/menus.hpp"

namespace mln::app {
namespace {

using testing::actions_of;
using testing::MenuHost;
using testing::T;

domain::Note note_at(std::uint64_t start_ms) {
  domain::Note n;
  n.id = "note-1";
  n.start_ms = start_ms;
  n.end_ms = start_ms + 250;
  n.pitch = 40;
  return n;
}

TEST(FileMenu, AnEmptySessionOffersEverythingButSaveAndExport) {
  MenuHost m;
  m.settle();
  m.open(T("menu.file"));
  for (std::string_view on : {T("menu.open_audio"), T("menu.open_project"), T("menu.new_blank"), T("menu.demo_groove"), T("menu.recent"),
                         T("menu.quit")}) {
    EXPECT_TRUE(m.enabled(on)) << on;
  }
  for (std::string_view off : {T("menu.save_project"), T("menu.save_project_as"), T("menu.export")}) EXPECT_FALSE(m.enabled(off)) << off;
  EXPECT_TRUE(m.enabled(T("menu.file"))) << "titles are never greyed";
  m.choose(T("menu.save_project"));
  EXPECT_TRUE(m.actions.empty());
}

TEST(FileMenu, ARecordingWithoutNotesSavesAndExportsButHasNothingToSelect) {
  MenuHost m;
  m.document.audio_metadata = domain::AudioMetadata{};
  m.settle();
  m.open(T("menu.file"));
  EXPECT_TRUE(m.enabled(T("menu.save_project")));
  EXPECT_TRUE(m.enabled(T("menu.save_project_as")));
  EXPECT_TRUE(m.enabled(T("menu.export")));
  m.h.press_key(tessel::Key::Escape);
  m.settle();
  m.open(T("menu.edit"));
  for (std::string_view off : {T("menu.select_all"), T("menu.quantize"), T("menu.optimize_fingering"), T("menu.undo"), T("menu.paste")}) {
    EXPECT_FALSE(m.enabled(off)) << off;
  }
}

TEST(EditMenu, PasteNeedsOnlyTheClipboardAndTheSelectionEnablesItsRows) {
  MenuHost m;
  m.view.has_clipboard = true;
  m.settle();
  m.open(T("menu.edit"));
  EXPECT_TRUE(m.enabled(T("menu.paste")));
  for (std::string_view off : {T("menu.cut"), T("menu.copy"), T("menu.duplicate"), T("menu.delete"), T("menu.select_all"), T("menu.undo"), T("menu.redo")}) {
    EXPECT_FALSE(m.enabled(off)) << off;
  }
  m.choose(T("menu.paste"));
  EXPECT_EQ(actions_of<actions::PasteNotes>(m.actions).size(), 1u);

  m.document.notes = {note_at(0)};
  m.selection = {"note-1"};
  m.view.can_undo = true;
  m.settle();
  m.open(T("menu.edit"));
  for (std::string_view on : {T("menu.cut"), T("menu.copy"), T("menu.duplicate"), T("menu.delete"), T("menu.select_all"), T("menu.quantize"), T("menu.undo")}) {
    EXPECT_TRUE(m.enabled(on)) << on;
  }
  EXPECT_FALSE(m.enabled(T("menu.redo")));
  m.choose(T("menu.undo"));
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::Undo{}});
}

TEST(RecentFiles, LabelsAndKindsFollowTheLastSeparatorAndTheExtension) {
  struct Case {
    std::string_view path;
    std::string_view label;
    bool project;
  };
  const Case cases[] = {{"C:\\Music\\Song.WAV", "Song.WAV", false},
                        {"/home/u/Groove.MLNPROJ", "Groove.MLNPROJ", true},
                        {"/home/u/old.json", "old.json", true},
                        {"take.flac", "take.flac", false},
                        {"/home/u/dir/", "", false},
                        {"/home/u/mlnproj", "mlnproj", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(recent_file_label(c.path), c.label) << c.path;
    EXPECT_EQ(opens_as_project(std::filesystem::path(c.path)), c.project) << c.path;
  }
}

TEST(RecentFiles, TenStoredShowEightAndOpenWithTheFullPath) {
  MenuHost m;
  m.recent = {"C:\\Music\\Song.WAV", "/home/u/Groove.MLNPROJ"};
  for (int i = 2; i < 10; ++i) m.recent.push_back("/m/take" + std::to_string(i) + ".wav");
  m.settle();
  m.open(T("menu.file"));
  m.hover(T("menu.recent"));
  for (int i = 2; i < 8; ++i) EXPECT_TRUE(m.node("take" + std::to_string(i) + ".wav")) << i;
  EXPECT_FALSE(m.node("take8.wav"));
  EXPECT_FALSE(m.node("take9.wav"));

  m.h.move_pointer(m.must("Song.WAV").rect.center());
  m.frame();
  m.choose("Song.WAV");
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::OpenAudioPath{"C:\\Music\\Song.WAV"}});
  m.frame();
  EXPECT_FALSE(m.node("Groove.MLNPROJ")) << "choosing a row closes the whole menu";
  EXPECT_FALSE(m.node(T("menu.open_audio")));

  m.open(T("menu.file"));
  m.hover(T("menu.recent"));
  m.choose("Groove.MLNPROJ");
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::OpenProjectPath{"/home/u/Groove.MLNPROJ"}});
}

TEST(RecentFiles, AnEmptyListShowsOneGreyedRowThatDoesNothing) {
  MenuHost m;
  m.settle();
  m.open(T("menu.file"));
  m.hover(T("menu.recent"));
  const tessel::AccessNode row = m.must(T("menu.recent_empty"));
  EXPECT_FALSE(row.enabled);
  m.choose(T("menu.recent_empty"));
  EXPECT_TRUE(m.actions.empty());
}

TEST(FileMenu, ExportSetsItsDialogFlagInTheSamePass) {
  MenuHost m;
  m.document.notes = {note_at(0)};
  m.settle();
  m.open(T("menu.file"));
  EXPECT_FALSE(m.state.export_open);
  m.choose(T("menu.export"));
  EXPECT_TRUE(m.state.export_open);
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::ShowExport{true}});
}

}  // namespace
}  // namespace mln::app
