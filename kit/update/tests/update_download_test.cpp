/*
 * Runs real downloads against a local HTTPS server and checks the resulting cache directory,
 * progress reports and error texts. The fixture points the cache at a temporary home, and
 * record_for() describes the bytes a download must have, while each server's reply decides what
 * arrives. Tests then compare the two: a matching body ends up under its file name, and a refused,
 * late or killed one must not. The server has to exist before the record, since the record's URL
 * holds its origin. Deadlines, cache paths, file verification and removal are also tested
 * directly.
 */
#include "kit/update/update_download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/base/sha256.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/forked_lock_holder.hpp"
#include "tests/support/https_test_server.hpp"
#include "tests/support/killed_child.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::update {
namespace {

namespace fs = std::filesystem;
using test::HttpsReply;
using test::HttpsRequest;
using test::HttpsTestServer;
using test::TestCertificates;

class DownloadTest : public ::testing::Test {
 protected:
  // Uses home_ to set the variable, which works because home_ is declared before cache_env_ and so
  // is constructed first.
  DownloadTest() : cache_env_("XDG_CACHE_HOME", home_.path().string()) {}

  // Size and digest come from the body passed in, not from what the server sends, so a test can
  // serve different bytes under the same record.
  Download record_for(const std::string& body, const HttpsTestServer& server) const {
    Download d;
    d.version = "2.0.1";
    d.file_name = "marrowline-2.0.1-linux-x64.AppImage";
    d.size = body.size();
    d.sha256 = sha256_hex(body);
    d.url = server.origin() + "/downloads/marrowline/" + d.file_name;
    d.platform = "linux-x64";
    d.arch = "x86_64";
    d.kind = "appimage";
    return d;
  }
  UpdateService service() const {
    UpdateService s;
    // Makes the download accept the test server, whose certificate comes from this set.
    s.ca_file = certs_.ca_file().string();
    return s;
  }
  fs::path cache() const { return home_.path() / "tolvane-software/marrowline/updates"; }

  // The start argument is the time progress reports are measured from. A time far ahead holds back
  // the intermediate reports, and one long past makes the first due at once.
  Result<fs::path, TextError> run(const Download& d,
                                  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now()) {
    return download_update(service(), "marrowline", d,
                           [this](std::uint64_t r, std::uint64_t t) {
                             reports_.emplace_back(r, t);
                             report_times_.push_back(std::chrono::steady_clock::now());
                           },
                           start);
  }

  // Lists every name starting with ".tmp", whoever wrote it. The cache directory must exist,
  // because this form of directory_iterator throws otherwise.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(cache())) {
      if (e.path().filename().string().starts_with(".tmp")) names.push_back(e.path().filename());
    }
    return names;
  }

  test::TempDir home_;
  test::ScopedEnv cache_env_;
  TestCertificates certs_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports_;
  // Filled in step with reports_, so the same index gives a report and the moment it came.
  std::vector<std::chrono::steady_clock::time_point> report_times_;
  std::chrono::steady_clock::time_point reports_start_ = std::chrono::steady_clock::now();
  // 300003 bytes in all, enough to be sent in several large pieces.
  const std::string body_ = std::string(300000, 'x') + "end";
};

TEST_F(DownloadTest, FetchesVerifiesAndReportsOnceWhenFast) {
  HttpsTestServer server(certs_, [&](const HttpsRequest&) { return HttpsReply::ok(body_); });
  const Download d = record_for(body_, server);
  // A report made just now: only the final one is due, however slow the
  // machine is.
  const auto got = run(d, std::chrono::steady_clock::now() + std::chrono::minutes(10));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, cache() / d.file_name);
  EXPECT_EQ(test::read_file_text(*got), body_);
  EXPECT_TRUE(verify_update_file(*got, d));
  // The final report is made even though the interval has not passed, and it gives the full size
  // for both numbers.
  EXPECT_EQ(reports_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{d.size, d.size}}));
  EXPECT_TRUE(leftovers().empty());
  // The lock file stays after the download; its presence alone does not mean that the lock is
  // held.
  EXPECT_TRUE(fs::exists(cache() / "download.lock"));
}

TEST_F(DownloadTest, SlowBodiesReportAtMostEvery120Ms) {
  HttpsTestServer server(certs_, [&](const HttpsRequest&) {
    HttpsReply r;
    // Three pieces of 75000 bytes, then the rest from offset 225000, which is 75003 bytes.
    for (int i = 0; i < 4; ++i) r.chunks.push_back(body_.substr(i * 75000, i == 3 ? body_.npos : 75000));
    // Longer than the 120 ms between reports, so a report falls due during each pause.
    r.pause_between_chunks = std::chrono::milliseconds(150);
    return r;
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run(record_for(body_, server), start));
  ASSERT_GE(reports_.size(), 3u);
  EXPECT_EQ(reports_.back().first, body_.size());
  auto previous = start;
  // Leaves out the last report, which comes at the full size and need not wait for the interval.
  // The first is measured from the start time given to run().
  for (std::size_t i = 0; i + 1 < reports_.size(); ++i) {
    EXPECT_GE(report_times_[i] - previous, progress_interval) << i;
    EXPECT_LT(reports_[i].first, body_.size());
    previous = report_times_[i];
  }
}

TEST_F(DownloadTest, AVerifiedFileIsReusedWithoutAConnection) {
  HttpsTestServer server(certs_, [&](const HttpsRequest&) { return HttpsReply::ok(body_); });
  const Download d = record_for(body_, server);
  fs::create_directories(cache());
  test::write_file_text(cache() / d.file_name, body_);
  const auto got = run(d);
  ASSERT_TRUE(got);
  // Zero connections shows that the cached file was checked against the record before the network
  // was used.
  EXPECT_EQ(server.connections(), 0);
  // A file of the wrong length is fetched again and replaced.
  test::write_file_text(cache() / d.file_name, "short");
  ASSERT_TRUE(run(d));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(test::read_file_text(cache() / d.file_name), body_);
}

TEST_F(DownloadTest, RefusedResponsesLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<HttpsReply(const std::string&)> reply;
    std::string_view text;
  };
  // The first row has the right bytes but the wrong status, and the second declares one byte too
  // many. Replies without a length are judged by what arrives: one byte over is caught by the
  // count, while one byte short, or the right number of wrong bytes, is caught by the digest.
  const std::vector<Case> cases = {
      {"206", [](const std::string& b) { auto r = HttpsReply::ok(b); r.status = 206; return r; },
       unexpected_response_text},
      {"length size + 1", [](const std::string& b) { auto r = HttpsReply::ok(b + "y"); return r; },
       unexpected_response_text},
      {"a byte over, no length", [](const std::string& b) { HttpsReply r; r.chunks = {b, "y"}; return r; },
       larger_than_record_text},
      {"a byte short, no length",
       [](const std::string& b) { HttpsReply r; r.chunks = {b.substr(1)}; return r; }, digest_mismatch_text},
      {"other bytes", [](const std::string& b) { auto r = HttpsReply::ok(std::string(b.size(), 'z')); return r; },
       digest_mismatch_text},
  };
  for (const Case& c : cases) {
    HttpsTestServer server(certs_, [&](const HttpsRequest&) { return c.reply(body_); });
    const Download d = record_for(body_, server);
    const auto got = run(d);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().text, c.text) << c.name;
    EXPECT_FALSE(fs::exists(cache() / d.file_name)) << c.name;
    // A refusal must remove the partial file as well as keep the final name free.
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

// A download killed half-way leaves its partial file; the next download, or
// the next start, removes it and nothing else of the cache.
TEST_F(DownloadTest, KilledDownloadsLeaveNothingForTheNextCheck) {
  HttpsTestServer server(certs_, [&](const HttpsRequest&) {
    HttpsReply r = HttpsReply::ok(body_);
    // 100000 bytes, a pause, then 200003 more, so there is a moment when a partial file exists and
    // a report below the full size is made.
    r.chunks = {body_.substr(0, 100000), body_.substr(100000)};
    r.pause_between_chunks = std::chrono::milliseconds(200);
    return r;
  });
  const Download d = record_for(body_, server);
  fs::create_directories(cache());
  // Shares the ".tmp" start that leftovers() looks for but was not made by a download, so the
  // clean-up must leave it alone.
  test::write_file_text(cache() / ".tmpABCDEF", "another program's");
  const auto kill_mid_download = [&] {
    return test::kill_child_mid_work([&](const test::StopHere& stop_here) {
      // An hour-old start makes a report due with the first bytes, which is what brings the child
      // to stop_here().
      auto long_ago = std::chrono::steady_clock::now() - std::chrono::hours(1);
      (void)download_update(service(), "marrowline", d,
                            [&](std::uint64_t received, std::uint64_t) {
                              if (received < d.size) stop_here();
                            },
                            long_ago);
    });
  };
  ASSERT_TRUE(kill_mid_download());
  // The other program's file and the killed child's partial one.
  ASSERT_EQ(leftovers().size(), 2u);
  ASSERT_TRUE(run(d));
  EXPECT_EQ(leftovers(), std::vector<std::string>{".tmpABCDEF"});

  // Without this the finished file would satisfy the record, and the next run would return it
  // without writing a partial file to be killed over.
  fs::remove(cache() / d.file_name);
  ASSERT_TRUE(kill_mid_download());
  ASSERT_EQ(leftovers().size(), 2u);
  // The second way to clean up, without a download: it must have the same effect as the run above.
  remove_download_leftovers("marrowline");
  EXPECT_EQ(leftovers(), std::vector<std::string>{".tmpABCDEF"});
  EXPECT_EQ(test::read_file_text(cache() / ".tmpABCDEF"), "another program's");
}

// A server that trickles never trips the stall timer; the overall deadline
// ends the download with its own text and takes the partial file along.
TEST_F(DownloadTest, ATrickleEndsAtTheDeadline) {
  const std::string body(60, 't');
  HttpsTestServer server(certs_, [&](const HttpsRequest&) {
    HttpsReply r = HttpsReply::ok(body);
    r.chunks.clear();
    for (const char c : body) r.chunks.emplace_back(1, c);
    r.pause_between_chunks = std::chrono::milliseconds(100);  // 6 s for the whole body
    return r;
  });
  UpdateService slow = service();
  // With the margin below this gives 60 + 400 = 460 ms, far less than the six seconds the body
  // takes.
  slow.download_floor_rate = 1000;  // 60 bytes: 60 ms
  slow.download_margin = std::chrono::milliseconds(400);
  const Download d = record_for(body, server);
  const auto start = std::chrono::steady_clock::now();
  // Called directly because run() uses the default service. A null progress callback is allowed.
  const auto got = download_update(slow, "marrowline", d, nullptr, reports_start_);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, download_too_slow_text);
  EXPECT_LT(took, std::chrono::seconds(3)) << "well before the body would have ended";
  EXPECT_FALSE(fs::exists(cache() / d.file_name));
  EXPECT_TRUE(leftovers().empty());
}

TEST(DownloadDeadline, SizeAtTheFloorRatePlusTheMarginCapped) {
  const UpdateService service;
  struct Case {
    std::uint64_t size;
    std::chrono::milliseconds expected;
  };
  // With the defaults, 32 * 1024 * 60 bytes take 60 s at 32768 bytes per second, and the
  // two-minute margin makes three minutes. 150000000 bytes take 4577.636 s, plus 120 s, cut to
  // whole milliseconds. The largest size must reach the cap without overflowing on the way.
  for (const Case& c : {Case{0, std::chrono::minutes(2)},
                        Case{32 * 1024 * 60, std::chrono::minutes(3)},
                        Case{150'000'000, std::chrono::milliseconds(4'697'636)},
                        Case{UINT64_MAX, std::chrono::hours(3)}}) {
    EXPECT_EQ(download_deadline(service, c.size), c.expected) << c.size;
  }
}

TEST_F(DownloadTest, AnEarlierVerifiedFileSurvivesAFailedReplacement) {
  // The same length as the record but other bytes, so the failure comes at the digest, after the
  // whole body has arrived.
  HttpsTestServer server(certs_, [&](const HttpsRequest&) { return HttpsReply::ok(std::string(body_.size(), 'z')); });
  const Download d = record_for(body_, server);
  fs::create_directories(cache());
  // This does not match the record, so a download is tried; when that fails, the file under the
  // final name must be untouched.
  test::write_file_text(cache() / d.file_name, "old build");
  ASSERT_FALSE(run(d));
  EXPECT_EQ(test::read_file_text(cache() / d.file_name), "old build");
}

TEST_F(DownloadTest, ASecondHolderIsTurnedAway) {
  HttpsTestServer server(certs_, [&](const HttpsRequest&) { return HttpsReply::ok(body_); });
  fs::create_directories(cache());
  {
    // Another process holds the lock until the end of this block, and the download must give up
    // before it opens a connection.
    test::ForkedLockHolder other(cache() / "download.lock");
    const auto got = run(record_for(body_, server));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, download_locked_text);
    EXPECT_EQ(server.connections(), 0);
  }
  EXPECT_TRUE(run(record_for(body_, server)));  // the lock is free again
}

TEST_F(DownloadTest, CacheDirectoryFollowsTheXdgRules) {
  EXPECT_EQ(*update_cache_dir("marrowline"), cache());
  // The XDG rules ignore a relative path, so the cache falls back to .cache under HOME. The empty
  // value further down is treated the same way.
  test::ScopedEnv relative("XDG_CACHE_HOME", "relative/path");
  test::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(*update_cache_dir("marrowline"), "/home/someone/.cache/tolvane-software/marrowline/updates");
  test::ScopedEnv empty("XDG_CACHE_HOME", "");
  EXPECT_EQ(*update_cache_dir("x"), "/home/someone/.cache/tolvane-software/x/updates");
}

TEST_F(DownloadTest, VerifyChecksKindLengthAndLowerCaseDigest) {
  fs::create_directories(cache());
  const fs::path file = cache() / "f";
  test::write_file_text(file, "abc");
  Download d;
  d.size = 3;
  d.sha256 = sha256_hex(std::string_view("abc"));
  EXPECT_TRUE(verify_update_file(file, d));
  Download upper = d;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF. The digest is the same number, but only the lower-case spelling is accepted.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(verify_update_file(file, upper));
  Download longer = d;
  longer.size = 4;
  EXPECT_FALSE(verify_update_file(file, longer));
  // A directory and a missing path both give false instead of an exception.
  EXPECT_FALSE(verify_update_file(cache(), d));
  EXPECT_FALSE(verify_update_file(cache() / "missing", d));
}

TEST_F(DownloadTest, RemoveCachedUpdateDeletesTheVersionsFile) {
  fs::create_directories(cache());
  test::write_file_text(cache() / "marrowline-0.2.0-linux-x64.AppImage", "x");
  test::write_file_text(cache() / "marrowline-0.3.0-linux-x64.AppImage", "x");
  // The file name is built from the application, version and platform row, so the first row of the
  // table has to be the one giving "linux-x64.AppImage".
  remove_cached_update("marrowline", *parse_semantic_version("0.2.0"), platform_table[0]);
  remove_cached_update("marrowline", *parse_semantic_version("9.9.9"), platform_table[0]);  // ignored
  EXPECT_FALSE(fs::exists(cache() / "marrowline-0.2.0-linux-x64.AppImage"));
  EXPECT_TRUE(fs::exists(cache() / "marrowline-0.3.0-linux-x64.AppImage"));
}

}  // namespace
}  // namespace mln::update
