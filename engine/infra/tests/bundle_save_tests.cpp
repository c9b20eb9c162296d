/*
 * Drives project bundle saving against real files in a scratch folder and judges the result by
 * reopening the bundle, decoding its audio, listing its entries or comparing raw bytes. The
 * fixture builds the inputs, a WAV recording and two stems, and turns a failed save into its error
 * text. Failure tests pass in a file system that acts up at a chosen step, then check that the old
 * bundle is unchanged and no temporaries remain. To keep a recording across saves, a test takes a
 * reference to the source entry of an earlier bundle and hands it to the next save. The closing
 * test needs no folder and covers the naming, size limit and DOS time helpers.
 */
#include "engine/infra/bundle_save.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/utf8_text.hpp"
#include "core/waveform/audio_metadata.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/bundle_entries.hpp"
#include "engine/infra/bundle_open.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/tests/bundle_fixtures.hpp"
#include "engine/infra/zip_archive.hpp"
#include "tests/support/forked_lock_holder.hpp"
#include "tests/support/killed_child.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_bytes.hpp"

namespace mln::infra {
namespace {

using namespace test_fixtures;
namespace fs = std::filesystem;

// Returns what the shell command wrote to standard output; callers that also want its error text
// add 2>&1 themselves.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  // The number is the raw wait status, not the exit code, so a command that exits with 1 shows as
  // 256. Callers search only for the "[exit" marker.
  if (status != 0) out += "\n[exit " + std::to_string(status) + "]";
  return out;
}

// Gives the names in archive order, which the tests compare as well as the names themselves. An
// archive that does not open gives an empty list, so a comparison with expected names fails
// instead of crashing.
std::vector<std::string> entry_names(const fs::path& bundle) {
  auto archive = open_bundle_archive(bundle);
  std::vector<std::string> names;
  if (!archive) return names;
  for (std::uint64_t i = 0; i < archive->entry_count(); ++i) names.push_back(archive->entry(i)->name);
  return names;
}

class BundleSave : public ::testing::Test {
 protected:
  // Writes two channels of 4000 frames. Calling it again with the same name rewrites the file,
  // which undoes changes a test made to the recording.
  fs::path source_wav(const std::string& name = "take.wav") {
    const auto p = dir_ / name;
    EXPECT_TRUE(codec::write_wav_file(p, tone(2, 4000, 220.0f)));
    return p;
  }
  // Each call also rewrites take.wav through source_wav, so a test that removed or altered the
  // recording gets it back. The stems are 3000 frames long against the 4000 of the source.
  BundleContent full_content() {
    BundleContent c;
    c.source = SourceFile{source_wav()};
    c.bass = pcm::share_audio_buffer(tone(1, 3000, 55.0f));
    c.accompaniment = pcm::share_audio_buffer(tone(2, 3000, 330.0f));
    return c;
  }
  // An empty string means the save succeeded, so comparing with an expected message also fails
  // when nothing was refused.
  std::string save_error(const fs::path& target, BundleContent content,
                         const domain::MarrowlineProjectDocument& doc = document(),
                         FileSystem* fsys = nullptr) {
    auto r = save_project_bundle(target, doc, std::move(content), {.file_system = fsys});
    return r ? "" : r.error().text;
  }
  test::TempDir dir_;
};

TEST_F(BundleSave, SaveThenOpenGivesBackDocumentAndAudio) {
  const auto doc = document();
  const auto source = source_wav();
  BundleContent content = full_content();
  content.source = SourceFile{source};
  // The content is copied in, not moved, because its stems are compared with the decoded ones at
  // the end. The target's .wav extension has to give way to .mlnproj.
  auto saved = save_project_bundle(dir_ / "song.wav", doc, content);
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(saved->path, dir_ / "song.mlnproj");
  // The order is part of the check: the manifest, the project, the source, then the stems by name,
  // with accompaniment before bass although the content sets bass first.
  EXPECT_EQ(entry_names(saved->path),
            (std::vector<std::string>{"manifest.json", "project.json", "assets/source.wav",
                                      "assets/stems/accompaniment.wav", "assets/stems/bass.wav"}));
  struct stat st {};
  ASSERT_EQ(::stat(saved->path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the mode of every other export";
  EXPECT_TRUE(leftovers(dir_.path()).empty());

  auto opened = open_project_bundle(saved->path);
  ASSERT_TRUE(opened) << opened.error().text;
  // The stored document is the prepared one plus the recording's bare file name, which the save
  // takes from the content. Comparing with the untouched document would miss both changes.
  auto expected = domain::prepare_project_document_for_bundle(doc);
  expected.project.source_file_name = "take.wav";
  EXPECT_EQ(opened->document, expected);
  EXPECT_FALSE(opened->document.project.source_audio_path);
  EXPECT_TRUE(opened->document.project.stem_paths.empty());
  ASSERT_TRUE(opened->bundle);
  // What saving returns equals what opening reads back, so a caller can go on with the saved
  // result without reopening the file.
  EXPECT_EQ(*opened->bundle, *saved);

  auto audio = decode_bundle_audio(*opened->bundle);
  ASSERT_TRUE(audio) << audio.error().text;
  // There are two levels here: the outer value says that decoding did not fail, the inner one that
  // the bundle holds audio at all.
  ASSERT_TRUE(audio->has_value());
  EXPECT_EQ((*audio)->source, *decode_audio_file(source));
  EXPECT_EQ((*audio)->source_name, "take.wav");
  EXPECT_EQ((*audio)->source_size, fs::file_size(source));
  // Stems are stored as 16-bit WAV, so the float samples come back rounded. The reference takes
  // the same trip through a WAV file, which allows an exact comparison without a tolerance.
  const auto via_wav = [&](const pcm::AudioBuffer& b) {
    const auto p = dir_ / "ref.wav";
    EXPECT_TRUE(codec::write_wav_file(p, b));
    return *decode_audio_file(p);
  };
  EXPECT_EQ((*audio)->bass, via_wav(content.bass->buffer()));
  EXPECT_EQ((*audio)->accompaniment, via_wav(content.accompaniment->buffer()));
}

// Gives the stored project JSON as raw text, so that two saves can be compared byte for byte and
// not just as parsed documents. It is empty when the archive or the entry cannot be read.
std::string project_entry(const fs::path& bundle) {
  auto archive = open_bundle_archive(bundle);
  if (!archive) return {};
  auto bytes = read_bundle_entry(*archive, "project.json", kBundleProjectSizeLimit);
  if (!bytes) return {};
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Saved from a decoded recording, opened (as the worker opens it) and saved
// again with no edit: the same project, which names the recording by the
// file the bundle holds, not by a path of this machine.
TEST_F(BundleSave, ASaveAfterOpeningWritesTheSameProject) {
  const auto source = source_wav();
  domain::SessionDocument session = domain::new_session_document(false, true);
  session.title = "Pocket groove";
  session.source_path = source;
  session.source_name = "take.wav";
  // The metadata is built from the full path on purpose: the check on the stored text below then
  // shows that the path does not reach the bundle.
  session.audio_metadata = waveform::audio_metadata_from_buffer(path_text(source), *decode_audio_file(source));
  BundleContent content;
  content.source = SourceFile{source};
  auto first = save_project_bundle(dir_ / "first.mlnproj", domain::session_to_project_document(session),
                                   std::move(content));
  ASSERT_TRUE(first) << first.error().text;
  const std::string stored = project_entry(first->path);
  EXPECT_EQ(stored.find(dir_.path().string()), std::string::npos) << stored;

  auto opened = open_project_bundle(first->path);
  ASSERT_TRUE(opened && opened->bundle) << (opened ? "legacy" : opened.error().text);
  auto audio = decode_bundle_audio(*opened->bundle);
  ASSERT_TRUE(audio && *audio) << (audio ? "no audio" : audio.error().text);
  domain::SessionDocument reopened = domain::session_from_project_document(opened->document);
  // This time the metadata carries only the name the bundle gives and the audio decoded from it.
  // The project text must still match the first save, so nothing in it may depend on where the
  // recording was.
  reopened.audio_metadata = waveform::audio_metadata_from_buffer((*audio)->source_name, (*audio)->source);
  BundleContent again;
  again.source = FromBundle{*clone_bundle_source_info(*opened->bundle)};
  auto second = save_project_bundle(dir_ / "second.mlnproj", domain::session_to_project_document(reopened),
                                    std::move(again));
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(project_entry(second->path), stored);
}

// Reopened, saved and exported again and again, a stored 16-bit stem keeps
// every byte it was first saved with.
TEST_F(BundleSave, StemsComeBackByteForByteThroughSavesAndExports) {
  auto saved = save_project_bundle(dir_ / "g0.mlnproj", document(), full_content());
  ASSERT_TRUE(saved) << saved.error().text;
  // Each generation is compared with this first manifest and not with the one before it, so a
  // small drift per save cannot add up unnoticed.
  const BundleManifest first = saved->manifest;
  fs::path current = saved->path;
  for (int generation = 1; generation <= 3; ++generation) {
    auto opened = open_project_bundle(current);
    ASSERT_TRUE(opened && opened->bundle) << (opened ? "legacy" : opened.error().text);
    auto audio = decode_bundle_audio(*opened->bundle);
    ASSERT_TRUE(audio && *audio) << (audio ? "no audio" : audio.error().text);
    BundleContent next;
    // The decoded buffers are moved out of the audio, so from here on only the new content holds
    // the stems.
    next.bass = pcm::share_audio_buffer(std::move(*(*audio)->bass));
    next.accompaniment = pcm::share_audio_buffer(std::move(*(*audio)->accompaniment));
    next.source = FromBundle{*clone_bundle_source_info(*opened->bundle)};
    // The pointers reach into the new content, so the exports have to run before it is moved into
    // the save below.
    for (const auto& [name, stem] : {std::pair{"bass", &*next.bass},
                                     std::pair{"accompaniment", &*next.accompaniment}}) {
      const fs::path exported = dir_ / (std::string(name) + "-export.wav");
      ASSERT_TRUE(codec::write_wav_file(exported, stem->buffer()));
      // The manifest's digest covers the whole stored WAV entry, header included. An equal digest
      // therefore means that the exported file is byte for byte the stored stem.
      EXPECT_EQ(*bundle_file_sha256_hex(exported, kBundleAssetSizeLimit), first.stems.at(name).sha256)
          << name << " exported in generation " << generation;
    }
    auto resaved = save_project_bundle(dir_ / ("g" + std::to_string(generation) + ".mlnproj"),
                                       opened->document, std::move(next));
    ASSERT_TRUE(resaved) << resaved.error().text;
    EXPECT_EQ(resaved->manifest.stems, first.stems) << "generation " << generation;
    current = resaved->path;
  }
}

TEST_F(BundleSave, TheArchivePassesUnzipAndListsOrderAndMethods) {
  // The marker that run adds for a failing command is what tells a missing tool from an installed
  // one.
  if (run("command -v unzip zipinfo").find("[exit") != std::string::npos) {
    GTEST_SKIP() << "unzip and zipinfo are not installed";
  }
  auto saved = save_project_bundle(dir_ / "b.mlnproj", document(), full_content());
  ASSERT_TRUE(saved) << saved.error().text;
  const std::string test = run("unzip -t '" + saved->path.string() + "' 2>&1");
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  const std::string info = run("zipinfo '" + saved->path.string() + "' 2>&1");
  // The groups capture the method, the date and the name at the end of a listing line. The header
  // and the totals lack this shape and are passed over, so only entries become rows.
  const std::regex line(R"((\S+)\s+(\d\d-\w{3}-\d\d) \d\d:\d\d (\S+)\n)");
  std::vector<std::pair<std::string, std::string>> rows;  // name, method
  for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator();
       ++it) {
    rows.emplace_back((*it)[3], (*it)[1]);
  }
  ASSERT_EQ(rows.size(), 5u) << info;
  // defX: DEFLATE at libzip's default level, which it marks as maximum.
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"manifest.json", "defX"}));
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"project.json", "defX"}));
  // Audio is stored without compression, while the two JSON entries above are deflated.
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"assets/source.wav", "stor"}));
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"assets/stems/accompaniment.wav", "stor"}));
  EXPECT_EQ(rows[4], (std::pair<std::string, std::string>{"assets/stems/bass.wav", "stor"}));
  EXPECT_EQ(info.find("comment"), std::string::npos) << info;

  // Unpacked, the entries are the user's files, not everyone's.
  const fs::path out = dir_ / "unpacked";
  const std::string unpacked = run("unzip -q '" + saved->path.string() + "' -d '" + out.string() + "' 2>&1");
  ASSERT_EQ(unpacked.find("[exit"), std::string::npos) << unpacked;
  for (const char* entry : {"manifest.json", "project.json", "assets/source.wav", "assets/stems/bass.wav"}) {
    struct stat st {};
    ASSERT_EQ(::stat((out / entry).c_str(), &st), 0) << entry;
    // The mask is 07777 and not 0777, so a set-user-ID, set-group-ID or sticky bit on an unpacked
    // file would fail the check too.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << entry;
  }
}

// A save killed while it writes the archive leaves its staged stems and its
// temporary bundle; the next save into the folder removes exactly those.
TEST_F(BundleSave, TheNextSaveRemovesWhatAKilledSaveLeft) {
  const fs::path target = dir_ / "song.mlnproj";
  ASSERT_TRUE(save_project_bundle(target, document("old"), full_content()));
  // The first three resemble a save's own temporaries but differ in the stem name, in the case of
  // the UUID or in the length of the suffix. The last one is kept by the lock taken below. All
  // four must outlive the cleaning.
  const std::vector<std::string> theirs = {
      ".marrowline-stage-drums-0f8fad5b-d9cb-469f-a165-70867728950e.wav",
      ".marrowline-stage-bass-0F8FAD5B-D9CB-469F-A165-70867728950E.wav", ".marrowline-project-ABC.tmp",
      ".marrowline-project-HELD01.tmp"};
  for (const std::string& name : theirs) std::ofstream(dir_ / name) << "not the save's";
  test::ForkedLockHolder live(dir_ / theirs.back());  // a save running in another process

  // Two kills are needed: the second save has to clean up after the first before it is killed
  // itself. With no cleaning, six files would be left instead of three.
  for (int kill = 0; kill < 2; ++kill) {
    ASSERT_TRUE(test::kill_child_mid_work([&](const test::StopHere& stop_here) {
      FaultyFileSystem stopping;
      // The hook runs before a write to the bundle, when the stems are already staged, so the kill
      // lands with both kinds of temporary on disk.
      stopping.before_write = stop_here;
      (void)save_project_bundle(target, document("killed"), full_content(), {.file_system = &stopping});
    }));
  }
  // The second killed save cleared the first one's files: two stems and a
  // temporary bundle are left.
  EXPECT_EQ(leftovers(dir_.path()).size(), theirs.size() + 3);
  // A killed save never got as far as the rename, so the target is still the bundle saved at the
  // start.
  auto old = open_project_bundle(target);
  ASSERT_TRUE(old) << old.error().text;
  EXPECT_EQ(old->document.project.title, "old");

  ASSERT_TRUE(save_project_bundle(target, document("new"), full_content()));
  auto left = leftovers(dir_.path());
  // Directory listings come in no fixed order, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  auto expected = theirs;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  auto opened = open_project_bundle(target);
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->document.project.title, "new");
  ASSERT_TRUE(opened->bundle);
  EXPECT_TRUE(decode_bundle_audio(*opened->bundle));
}

TEST_F(BundleSave, ResavingOntoTheSameBundleCopiesTheSourceOutOfIt) {
  const auto target = dir_ / "song.MLNPROJ";
  auto first = save_project_bundle(target, document("one"), full_content());
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->path, target);  // upper-case extension kept
  // With the file gone, the bundle itself is the only place the next save can get the recording
  // from.
  fs::remove(dir_ / "take.wav");   // the original recording is gone

  auto ref = clone_bundle_source_info(*first);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->bundle_path, target);
  EXPECT_EQ(ref->entry, "assets/source.wav");
  BundleContent again;
  again.source = FromBundle{*ref};
  // The source is read from the very file that this save replaces, so the copy has to be finished
  // before the new bundle is renamed over the old one.
  auto second = save_project_bundle(target, document("two"), std::move(again));
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->manifest.source, first->manifest.source);
  // Stems are not carried over from the old bundle: the new one holds just what its content names,
  // and this content names only a source.
  EXPECT_TRUE(second->manifest.stems.empty());
  auto opened = open_project_bundle(target);
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->document.project.title, "two");

  // A reference to an entry that the bundle no longer has.
  ref->entry = "assets/source.flac";
  // These bytes are those of the second save. The refused save below must leave them as they are,
  // even though it names the same file as both source and target.
  const std::string before = test::read_bytes_file(target);
  BundleContent lost;
  lost.source = FromBundle{*ref};
  const std::string error = save_error(target, std::move(lost));
  EXPECT_TRUE(error.starts_with("Bundled source missing: ")) << error;
  EXPECT_EQ(test::read_bytes_file(target), before);
  EXPECT_TRUE(leftovers(dir_.path()).empty());

  // A manifest without a source has nothing to refer to, so the result is empty.
  auto no_source = clone_bundle_source_info(BundleFile{target, BundleManifest{}});
  EXPECT_FALSE(no_source);
}

// A project opened through a link is saved into the file behind it, its
// source copied out of that same file; the link stays a link.
TEST_F(BundleSave, SavingThroughALinkReplacesTheBundleBehindIt) {
  fs::create_directories(dir_ / "desk");
  fs::create_directories(dir_ / "real");
  const auto real = dir_ / "real/song.mlnproj";
  const auto link = dir_ / "desk/song.mlnproj";
  auto first = save_project_bundle(real, document("one"), full_content());
  ASSERT_TRUE(first) << first.error().text;
  // A relative link is resolved from the folder that holds it, here desk, and not from the working
  // directory.
  fs::create_symlink("../real/song.mlnproj", link);
  auto opened = open_project_bundle(link);
  ASSERT_TRUE(opened && opened->bundle);
  auto ref = clone_bundle_source_info(*opened->bundle);
  ASSERT_TRUE(ref);
  BundleContent again;
  again.source = FromBundle{*ref};
  auto second = save_project_bundle(link, document("two"), std::move(again));
  ASSERT_TRUE(second) << second.error().text;
  // The caller gets back the path it asked for, the link, although the bytes went into the file
  // behind it.
  EXPECT_EQ(second->path, link);
  EXPECT_TRUE(fs::is_symlink(link));
  auto reopened = open_project_bundle(real);
  ASSERT_TRUE(reopened && reopened->bundle);
  EXPECT_EQ(reopened->document.project.title, "two");
  EXPECT_EQ(reopened->bundle->manifest.source, first->manifest.source);
  EXPECT_TRUE(leftovers(dir_ / "desk").empty());
  EXPECT_TRUE(leftovers(dir_ / "real").empty());

  // The two links point at each other, so following them never reaches a file. A link may be
  // created before its target exists, which makes this order possible.
  fs::create_symlink("loop-b.mlnproj", dir_ / "desk/loop-a.mlnproj");
  fs::create_symlink("loop-a.mlnproj", dir_ / "desk/loop-b.mlnproj");
  EXPECT_EQ(save_error(dir_ / "desk/loop-a.mlnproj", BundleContent{}),
            fmt::format("could not follow the link for '{}': Too many levels of symbolic links",
                        (dir_ / "desk/loop-a.mlnproj").string()));
}

TEST_F(BundleSave, WithoutSourceOrStemsTwoEntriesAndSchemaTwo) {
  auto doc = document();
  // An older version is set so that the test can see the save raise it to 2, in the manifest as
  // well as in the stored document.
  doc.schema_version = 1;
  auto saved = save_project_bundle(dir_ / "plain", doc, {});
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(saved->path, dir_ / "plain.mlnproj");
  EXPECT_EQ(entry_names(saved->path), (std::vector<std::string>{"manifest.json", "project.json"}));
  EXPECT_FALSE(saved->manifest.source);
  EXPECT_TRUE(saved->manifest.stems.empty());
  EXPECT_EQ(saved->manifest.project_schema_version, 2u);
  auto opened = open_project_bundle(saved->path);
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->document.schema_version, 2u);
  // A bundle without a source is no failure: decoding succeeds and holds no audio.
  auto audio = decode_bundle_audio(*opened->bundle);
  ASSERT_TRUE(audio);
  EXPECT_FALSE(audio->has_value());
}

// Rendered audio is always written as WAV, so the recorded name must end in .wav. Demo.WAV passes
// as it is because case is ignored, and demo.mp3 has its extension replaced. A bare .wav counts as
// a name without an extension, since a leading dot starts none, and so becomes .wav.wav.
TEST_F(BundleSave, RenderedSourcesAreStagedAsWav) {
  struct Case {
    std::string name;
    std::string stored;
  } cases[] = {{"Demo.WAV", "Demo.WAV"}, {"demo.mp3", "demo.wav"}, {".wav", ".wav.wav"}};
  for (const Case& c : cases) {
    BundleContent content;
    content.source = Rendered{pcm::share_audio_buffer(tone(2, 2000, 440.0f)), c.name};
    auto saved = save_project_bundle(dir_ / "r.mlnproj", document(), std::move(content));
    ASSERT_TRUE(saved) << c.name << ": " << saved.error().text;
    ASSERT_TRUE(saved->manifest.source);
    EXPECT_EQ(saved->manifest.source->original_name, c.stored);
    EXPECT_EQ(saved->manifest.source->entry, "assets/source.wav");
    EXPECT_EQ(saved->manifest.source->media_type, "audio/wav");
    EXPECT_TRUE(leftovers(dir_.path()).empty()) << c.name;
  }
  BundleContent bad;
  // The name contains a slash, so it is a path and not a plain file name, and the save refuses it.
  bad.source = Rendered{pcm::share_audio_buffer(tone(2, 10, 440.0f)), "a/b.wav"};
  EXPECT_EQ(save_error(dir_ / "r.mlnproj", std::move(bad)),
            "A project asset has an unsafe original file name.");
}

TEST_F(BundleSave, RefusalsBeforeAnythingIsPublished) {
  fs::create_directory(dir_ / "dir.mlnproj");
  const auto empty = dir_ / "empty.wav";
  test::write_bytes_file(empty, "");
  const auto bad_name = dir_ / "take\xff.wav";
  test::write_bytes_file(bad_name, "RIFF");
  // Opening a pipe for reading normally blocks until a writer appears, so the save must turn it
  // down as not regular instead of waiting on it.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.wav").c_str(), 0600), 0);
  auto doc_other = document();
  doc_other.product = "other";

  auto with_source = [&](const fs::path& p) {
    BundleContent c = full_content();
    c.source = SourceFile{p};
    return c;
  };
  // The bass has three channels, which makes the step that stages it as WAV fail before there is a
  // bundle to write.
  auto three_channel_bass = [&] {
    BundleContent c;
    c.bass = pcm::share_audio_buffer(tone(3, 100, 55.0f));
    return c;
  };
  struct Case {
    const char* what;
    fs::path target;
    // Content is built by a function when its case runs, because a save consumes it and
    // full_content has to write the recording afresh.
    std::function<BundleContent()> content;
    domain::MarrowlineProjectDocument doc;
    std::string error;  // a prefix
  } cases[] = {
      {"product", dir_ / "a.mlnproj", [] { return BundleContent{}; }, doc_other,
       "unsupported project product 'other'"},
      {"no folder", dir_ / "missing" / "a.mlnproj", [&] { return full_content(); }, document(),
       "The project folder does not exist."},
      {"directory target", dir_ / "dir.mlnproj", [&] { return full_content(); }, document(),
       "Project output must name a regular file."},
      {"empty source", dir_ / "a.mlnproj", [&] { return with_source(empty); }, document(),
       "Source audio size exceeds bundle limits."},
      {"fifo source", dir_ / "a.mlnproj", [&] { return with_source(dir_ / "pipe.wav"); },
       document(), "'pipe.wav' is not a regular file."},
      {"missing source", dir_ / "a.mlnproj", [&] { return with_source(dir_ / "nope.wav"); },
       document(), "No such file or directory"},
      {"source name", dir_ / "a.mlnproj", [&] { return with_source(bad_name); }, document(),
       "The source audio file name is not valid UTF-8."},
      {"stage", dir_ / "a.mlnproj", three_channel_bass, document(), "Stage bass WAV failed: "},
      {"path", dir_ / "x\xff.mlnproj", [&] { return full_content(); }, document(),
       "Invalid project path."},
  };
  // No case may create a.mlnproj or leave a temporary behind, including those refused for their
  // source while valid stems came with it.
  for (const Case& c : cases) {
    const std::string error = save_error(c.target, c.content(), c.doc);
    EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
    EXPECT_TRUE(leftovers(dir_.path()).empty()) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "a.mlnproj")) << c.what;
  }
}

TEST_F(BundleSave, FailedStepsLeaveTheOldBundleAndNoFiles) {
  const auto target = dir_ / "keep.mlnproj";
  ASSERT_TRUE(save_project_bundle(target, document("old"), {}));
  // The old bundle is compared as raw bytes, so even a partial overwrite that still opened would
  // be noticed.
  const std::string old_bytes = test::read_bytes_file(target);
  using Step = FaultyFileSystem::Step;
  struct Case {
    Step step;
    // Matters only for the Write step, where it selects the write that fails: the first one, or a
    // later one that falls within an asset.
    int write = 0;
    std::string error;
  } cases[] = {
      {Step::Create, 0, "Input/output error"},
      {Step::Write, 0, "Input/output error"},
      {Step::Write, 4, "Input/output error"},  // inside an asset's data
      {Step::Sync, 0, "Input/output error"},
      {Step::Close, 0, "Input/output error"},
      {Step::Rename, 0, "Cannot publish keep.mlnproj: Input/output error"},
  };
  for (const Case& c : cases) {
    FaultyFileSystem faulty;
    faulty.fail = c.step;
    faulty.fail_on_write = c.write;
    EXPECT_EQ(save_error(target, full_content(), document("new"), &faulty), c.error)
        << static_cast<int>(c.step) << "/" << c.write;
    EXPECT_EQ(test::read_bytes_file(target), old_bytes);
    EXPECT_TRUE(leftovers(dir_.path()).empty()) << static_cast<int>(c.step);
  }

  // The folder sync after the rename: the bundle is in place, so the save
  // succeeds and says so in the log.
  FaultyFileSystem faulty;
  faulty.fail = Step::SyncDirectory;
  // The capture must exist before the save runs, or the warning would be missed.
  LogCapture log;
  auto saved = save_project_bundle(target, document("new"), full_content(), {.file_system = &faulty});
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_TRUE(log.contains("bundle", "could not sync its folder"));
  EXPECT_EQ(open_project_bundle(target)->document.project.title, "new");
  EXPECT_TRUE(leftovers(dir_.path()).empty());
}

TEST_F(BundleSave, ASourceChangedAfterItsDigestFailsTheCopy) {
  const auto target = dir_ / "s.mlnproj";
  ASSERT_TRUE(save_project_bundle(target, document("old"), {}));
  const std::string old_bytes = test::read_bytes_file(target);
  const auto source = dir_ / "take.wav";
  // Each change trips a different check. Flipping bits at offset 100, past the 44-byte header,
  // keeps the size and so is caught only by the digest, while the other two are caught by size:
  // 16044 - 10 = 16034 bytes for the shorter file.
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
    std::string error;
  } cases[] = {
      {"same length", [](std::string& b) { b[100] = static_cast<char>(b[100] ^ 0x55); },
       "Project asset 'assets/source.wav' failed SHA-256 verification."},
      {"longer", [](std::string& b) { b += "tail"; },
       "Project asset 'assets/source.wav' is larger than declared."},
      {"shorter", [](std::string& b) { b.resize(b.size() - 10); },
       "Project asset 'assets/source.wav' has 16034 bytes, expected 16044."},
  };
  for (const Case& c : cases) {
    // The size is 4000 frames × 2 channels × 2 bytes = 16000, plus a 44-byte header. Writing it
    // anew undoes the change that the previous case made.
    BundleContent content = full_content();  // writes take.wav afresh (16044 bytes)
    FaultyFileSystem faulty;
    // The temporary bundle is created after every digest was taken.
    faulty.before_create = [&] {
      std::string bytes = test::read_bytes_file(source);
      c.change(bytes);
      test::write_bytes_file(source, bytes);
    };
    EXPECT_EQ(save_error(target, std::move(content), document("new"), &faulty), c.error) << c.what;
    EXPECT_EQ(test::read_bytes_file(target), old_bytes) << c.what;
    EXPECT_TRUE(leftovers(dir_.path()).empty()) << c.what;
  }
}

TEST_F(BundleSave, ProjectJsonSizeLimit) {
  // Measures the project text with an empty title. Each plain letter in the title adds one byte,
  // so filling up to 16777216 (16 MiB) lands exactly on the limit, which is still accepted, and
  // one more letter goes over it.
  const std::size_t base = domain::project_document_to_json(
                               domain::prepare_project_document_for_bundle(document(""))).size();
  const std::string exact(16777216 - base, 't');
  auto ok = save_project_bundle(dir_ / "big.mlnproj", document(exact), {});
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->manifest.project_size_bytes, 16777216u);
  EXPECT_TRUE(open_project_bundle(ok->path));
  EXPECT_EQ(save_error(dir_ / "big2.mlnproj", {}, document(exact + "t")),
            "Project document exceeds safe size limit.");
  EXPECT_FALSE(fs::exists(dir_ / "big2.mlnproj"));
}

TEST(BundleNames, ExtensionsUuidsAndDosTimes) {
  // A different extension is replaced, a missing one is added, and the right one is kept in
  // whatever case it was written.
  EXPECT_EQ(ensure_bundle_extension("a/song.wav"), fs::path("a/song.mlnproj"));
  EXPECT_EQ(ensure_bundle_extension("a/song"), fs::path("a/song.mlnproj"));
  EXPECT_EQ(ensure_bundle_extension("a/song.MlnProj"), fs::path("a/song.MlnProj"));
  const std::string uuid = random_uuid_v4();
  // The fixed 4 marks the version, and the first digit of the fourth group is one of 8, 9, a or b,
  // as the variant requires.
  EXPECT_TRUE(std::regex_match(
      uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << uuid;
  EXPECT_NE(uuid, random_uuid_v4());
  // The limit of 1 GiB, 1073741824 bytes, is itself allowed, and a single byte more is refused.
  EXPECT_EQ(build_source_asset("x.wav", 1073741825, std::string(64, 'a')).error().text,
            "Source audio size exceeds bundle limits.");
  EXPECT_EQ(build_source_asset("x.wav", 1073741824, std::string(64, 'a'))->size_bytes, 1073741824u);

  // 2026-12-15 23:20:42 UTC: date (46 << 9) | (12 << 5) | 15, time (23 << 11) | (20 << 5) | 21.
  EXPECT_EQ(dos_time_utc(1797376842), (DosTime{(23 << 11) | (20 << 5) | 21, (46 << 9) | (12 << 5) | 15}));
  // The time comes first and the date second: year 0, month 1, day 1 stands for 1 January 1980 at
  // midnight, the earliest date the format can hold.
  const DosTime epoch{0, (1 << 5) | 1};
  EXPECT_EQ(dos_time_utc(0), epoch);               // 1970: before the DOS range
  // The year has seven bits counted from 1980, so 2107 is the last one that fits. This value is
  // the first second of 2108, and it falls back to the same date as a time that is too early.
  EXPECT_EQ(dos_time_utc(4354819200), epoch);      // 2108: after it
}

}  // namespace
}  // namespace mln::infra
