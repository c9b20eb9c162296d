/*
 * Builds feed replies as JSON text and checks what the release check makes of them: a Download, a
 * NoUpdate or a CheckFailure with its text. The first tests hand the text straight to
 * validate_release. The later ones serve it from a local HTTPS server and go through
 * fetch_latest_release, which brings in the request, the body limit, statuses, certificates and
 * timeouts. Both halves start from ReplyFields, whose defaults form a valid reply, so a test
 * changes just the part it is about.
 */
#include "kit/update/release_feed.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "tests/support/https_test_server.hpp"

namespace mln::update {
namespace {

using test::HttpsReply;
using test::HttpsRequest;
using test::HttpsTestServer;
using test::TestCertificates;

// Download addresses are checked against this origin in the HTTPS tests too, although the feed
// itself then comes from 127.0.0.1.
constexpr std::string_view kOrigin = "https://dl.example.test";
constexpr std::string_view kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each string holds a whole member, key and value, so a case can rename the key, change the type
// of the value or append a further member after a comma.
struct ReplyFields {
  std::string product = "\"product\":\"marrowline\"";
  std::string current = "\"currentVersion\":\"0.1.14\"";
  std::string latest = "\"latestVersion\":\"2.0.1\"";
  std::string channel = "\"channel\":\"stable\"";
  std::string available = "\"updateAvailable\":true";
  std::string version = "\"version\":\"2.0.1\"";
  std::string file_name = "\"fileName\":\"marrowline-2.0.1-linux-x64.AppImage\"";
  std::string size = "\"size\":1234567";
  std::string sha = fmt::format("\"sha256\":\"{}\"", kDigest);
  std::string url = fmt::format("\"url\":\"{}/downloads/marrowline/marrowline-2.0.1-linux-x64.AppImage\"", kOrigin);
  std::string platform = "\"platform\":\"linux-x64\"";
  std::string arch = "\"arch\":\"x86_64\"";
  std::string kind = "\"kind\":\"appimage\"";
  std::string download;  // replaces the whole download member when set ("" member left out: "-")

  // An empty `download` builds the object from the eight fields above it, and "-" drops the member
  // together with its comma. Other text goes in as it stands, for instance "download":null.
  std::string text() const {
    std::string d = download;
    if (d.empty()) {
      // In a format string `{{` prints one brace, so `{{{}` is a literal brace followed by the
      // first field.
      d = fmt::format("\"download\":{{{},{},{},{},{},{},{},{}}}", version, file_name, size, sha, url,
                      platform, arch, kind);
    }
    std::string out = "{" + product + "," + current + "," + latest + "," + channel + "," + available;
    if (d != "-") out += "," + d;
    return out + "}";
  }
};

// The product and running version passed here have to match what the default reply echoes, and row
// 0 is the platform that its download describes.
CheckOutcome validate(const ReplyFields& f, const PlatformRow& row = platform_table[0]) {
  return validate_release(kOrigin, "marrowline", "0.1.14", row, f.text());
}

// The refusal cases below expect this one text, so a failing case shows that a reply was let
// through, and the printed case name is what tells which.
const CheckOutcome kInconsistent = CheckFailure{std::string(inconsistent_release_text)};

TEST(ValidateRelease, AcceptsTheExpectedRecord) {
  // `{}` is a ReplyFields with its default values, the valid reply without a change.
  const CheckOutcome got = validate({});
  ASSERT_TRUE(std::holds_alternative<Download>(got));
  const Download& d = std::get<Download>(got);
  EXPECT_EQ(d.file_name, "marrowline-2.0.1-linux-x64.AppImage");
  EXPECT_EQ(d.size, 1234567u);
  EXPECT_EQ(d.sha256, kDigest);
  // Unknown keys are ignored.
  ReplyFields extra;
  // The member rides behind the channel: the text becomes "channel":"stable","notes":[1,2].
  extra.channel += ",\"notes\":[1,2]";
  EXPECT_TRUE(std::holds_alternative<Download>(validate(extra)));
}

TEST(ValidateRelease, RefusesAnyDeviation) {
  // Spoils a fresh copy of the defaults, so a case differs from the valid reply only by what its
  // lambda touches.
  const auto with = [](auto change) {
    ReplyFields f;
    change(f);
    return f;
  };
  const std::vector<std::pair<const char*, ReplyFields>> cases = {
      {"capital P", with([](ReplyFields& f) { f.product = "\"Product\":\"marrowline\""; })},
      {"other product", with([](ReplyFields& f) { f.product = "\"product\":\"other\""; })},
      {"channel beta", with([](ReplyFields& f) { f.channel = "\"channel\":\"beta\""; })},
      {"pre-release", with([](ReplyFields& f) {
         f.latest = "\"latestVersion\":\"2.0.0-rc.1\"";
         f.version = "\"version\":\"2.0.0-rc.1\"";
       })},
      {"build metadata", with([](ReplyFields& f) { f.latest = "\"latestVersion\":\"2.0.0+build.5\""; })},
      {"echo with a blank", with([](ReplyFields& f) { f.current = "\"currentVersion\":\"0.1.14 \""; })},
      {"size 0", with([](ReplyFields& f) { f.size = "\"size\":0"; })},
      {"size 2^32 + 1", with([](ReplyFields& f) { f.size = "\"size\":4294967297"; })},
      {"negative size", with([](ReplyFields& f) { f.size = "\"size\":-1"; })},
      {"upper-case digit", with([](ReplyFields& f) { f.sha[20] = 'A'; })},
      {"short digest", with([](ReplyFields& f) { f.sha = "\"sha256\":\"abc\""; })},
      {"other file name", with([](ReplyFields& f) { f.file_name = "\"fileName\":\"x.AppImage\""; })},
      {"other url", with([](ReplyFields& f) { f.url = "\"url\":\"https://evil.test/x\""; })},
      {"version differs", with([](ReplyFields& f) { f.version = "\"version\":\"2.0.1 \""; })},
      {"other kind", with([](ReplyFields& f) { f.kind = "\"kind\":\"dmg\""; })},
      {"other arch", with([](ReplyFields& f) { f.arch = "\"arch\":\"arm64\""; })},
      {"other platform", with([](ReplyFields& f) { f.platform = "\"platform\":\"linux-arm64\""; })},
      {"duplicate key", with([](ReplyFields& f) { f.channel += ",\"channel\":\"stable\""; })},
      {"wrong type", with([](ReplyFields& f) { f.available = "\"updateAvailable\":\"true\""; })},
      {"newer, true, null", with([](ReplyFields& f) { f.download = "\"download\":null"; })},
      {"newer, true, absent", with([](ReplyFields& f) { f.download = "-"; })},
      {"equal, true, null", with([](ReplyFields& f) {
         // The versions are equal and the download is null, as in NothingOfferedIsNoUpdate. Only
         // updateAvailable, still true here, turns that accepted reply into a refused one.
         f.latest = "\"latestVersion\":\"0.1.14\"";
         f.download = "\"download\":null";
       })},
      {"older, false, with download", with([](ReplyFields& f) {
         // The download is left as it was, so the reply says that there is no update and still
         // carries a file.
         f.latest = "\"latestVersion\":\"0.1.0\"";
         f.available = "\"updateAvailable\":false";
       })},
  };
  for (const auto& [name, fields] : cases) EXPECT_EQ(validate(fields), kInconsistent) << name;
  // These three calls spoil what the fields can't: text after the closing brace, a product that
  // differs from the reply in case alone, and a running version with only two parts.
  EXPECT_EQ(validate_release(kOrigin, "marrowline", "0.1.14", platform_table[0], ReplyFields{}.text() + " x"),
            kInconsistent);
  EXPECT_EQ(validate_release(kOrigin, "Marrowline", "0.1.14", platform_table[0], ReplyFields{}.text()),
            kInconsistent);
  EXPECT_EQ(validate_release(kOrigin, "marrowline", "0.1", platform_table[0], ReplyFields{}.text()),
            kInconsistent);
}

TEST(ValidateRelease, NothingOfferedIsNoUpdate) {
  ReplyFields equal;
  equal.latest = "\"latestVersion\":\"0.1.14\"";
  equal.available = "\"updateAvailable\":false";
  equal.download = "\"download\":null";
  EXPECT_EQ(validate(equal), CheckOutcome(NoUpdate{}));
  ReplyFields newer;
  // latestVersion stays at 2.0.1, above 0.1.14, so a newer version without an offer is no
  // contradiction. The absent download counts here like the null one above.
  newer.available = "\"updateAvailable\":false";
  newer.download = "-";
  EXPECT_EQ(validate(newer), CheckOutcome(NoUpdate{}));
}

TEST(ValidateRelease, SizeUpToTwoToThe32Passes) {
  ReplyFields f;
  // This is 2^32, the highest size let through; 4294967297 is refused above. It needs 33 bits, so
  // a size cut to 32 bits would read as 0.
  f.size = "\"size\":4294967296";
  ASSERT_TRUE(std::holds_alternative<Download>(validate(f)));
  EXPECT_EQ(std::get<Download>(validate(f)).size, 4294967296u);
}

TEST(ValidateRelease, RepairAddressOnRowZeroOnly) {
  ReplyFields f;
  // A repair address has the version and the digest as path segments before the file name, where a
  // normal one has only /downloads/, the product and the name.
  f.url = fmt::format("\"url\":\"{}/repairs/marrowline/2.0.1/{}/marrowline-2.0.1-linux-x64.AppImage\"",
                      kOrigin, kDigest);
  EXPECT_TRUE(std::holds_alternative<Download>(validate(f)));
  // The fields that depend on the platform are rewritten to suit the row, so the address is the
  // only thing left to refuse. The same record with a /downloads/ address then passes, which
  // proves that.
  for (std::size_t row : {1, 2}) {
    const PlatformRow& p = platform_table[row];
    ReplyFields other = f;
    const std::string name = fmt::format("marrowline-2.0.1-{}", p.file_name_suffix);
    other.file_name = fmt::format("\"fileName\":\"{}\"", name);
    other.platform = fmt::format("\"platform\":\"{}\"", p.platform_id);
    other.arch = fmt::format("\"arch\":\"{}\"", p.arch_id);
    other.kind = fmt::format("\"kind\":\"{}\"", p.kind);
    other.url = fmt::format("\"url\":\"{}/repairs/marrowline/2.0.1/{}/{}\"", kOrigin, kDigest, name);
    EXPECT_EQ(validate(other, p), kInconsistent) << row;
    other.url = fmt::format("\"url\":\"{}/downloads/marrowline/{}\"", kOrigin, name);
    EXPECT_TRUE(std::holds_alternative<Download>(validate(other, p))) << row;
  }
}

// --- over HTTPS ---------------------------------------------------------------

UpdateService service_for(const HttpsTestServer& server, const TestCertificates& certs) {
  // The feed is asked at the server's own address and port. The CA file makes the client accept
  // the server's certificate; UntrustedServersFailWithTheClientsText passes another one to see it
  // refused.
  return UpdateService{.update_origin = server.origin(),
                       .download_origin = std::string(kOrigin),
                       .ca_file = certs.ca_file().string()};
}

CheckOutcome fetch(const UpdateService& service) {
  return fetch_latest_release(service, "marrowline", "0.1.14", platform_table[0]);
}

// A valid reply padded with blanks to `size` bytes.
std::string padded_reply(std::size_t size) {
  // Blanks after the closing brace are legal JSON whitespace, so the body stays valid at the
  // chosen length. `size` must not be below the length of the text, or resize cuts the JSON short.
  std::string body = ReplyFields{}.text();
  body.resize(size, ' ');
  return body;
}

TEST(FetchLatestRelease, SendsTheFeedRequestAndNothingMore) {
  TestCertificates certs;
  HttpsTestServer server(certs, [](const HttpsRequest&) { return HttpsReply::ok(ReplyFields{}.text()); });
  EXPECT_TRUE(std::holds_alternative<Download>(fetch(service_for(server, certs))));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target,
            "/api/products/marrowline/updates/latest?currentVersion=0.1.14&platform=linux-x64&arch=x86_64&channel=stable");
  // The full list is compared, in order, so one more header, such as a User-Agent, fails the test.
  std::vector<std::string> names;
  for (const auto& [k, v] : requests[0].headers) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"host", "accept"}));
}

TEST(FetchLatestRelease, BodyLimitHoldsWhateverTheChunking) {
  TestCertificates certs;
  // The last chunk size sends either body in a single piece. A body of exactly feed_body_limit
  // bytes must pass and one byte more must fail, however it is cut.
  for (const std::size_t chunk : {std::size_t{1000}, std::size_t{65536}, feed_body_limit + 1}) {
    for (const std::size_t size : {feed_body_limit, feed_body_limit + 1}) {
      HttpsTestServer server(certs, [&](const HttpsRequest&) {
        const std::string body = padded_reply(size);
        HttpsReply r;
        // Unstated length half of the time: the limit must not rely on it.
        if (chunk == 1000) r.content_length = body.size();
        // substr stops at the end of the body, so the last chunk may be shorter than the others.
        for (std::size_t at = 0; at < body.size(); at += chunk) r.chunks.push_back(body.substr(at, chunk));
        return r;
      });
      const CheckOutcome got = fetch(service_for(server, certs));
      if (size == feed_body_limit) {
        EXPECT_TRUE(std::holds_alternative<Download>(got)) << chunk;
      } else {
        EXPECT_EQ(got, CheckOutcome(CheckFailure{std::string(feed_too_large_text)})) << chunk;
      }
    }
  }
}

TEST(FetchLatestRelease, StatusesAndRedirects) {
  TestCertificates certs;
  // The handler captures this by reference, so assigning it between two fetches changes what the
  // running server answers next.
  int status = 302;
  HttpsTestServer server(certs, [&](const HttpsRequest&) {
    HttpsReply r = HttpsReply::ok("<html>moved</html>");
    r.status = status;
    r.headers.emplace_back("Location", "https://127.0.0.1:1/elsewhere");
    return r;
  });
  const UpdateService service = service_for(server, certs);
  // A 302 does not give "HTTP status 302": its body is judged like a reply, and HTML is not one.
  // The same body under 404 or 503 gives the status text instead.
  EXPECT_EQ(fetch(service), kInconsistent);  // not followed; its body is not a reply
  EXPECT_EQ(server.connections(), 1);
  status = 404;
  EXPECT_EQ(fetch(service), CheckOutcome(CheckFailure{"HTTP status 404"}));
  status = 503;
  EXPECT_EQ(fetch(service), CheckOutcome(CheckFailure{"HTTP status 503"}));
}

// Gives an empty string for a Download or a NoUpdate, so a non-empty text proves a failure.
std::string failure_text(const CheckOutcome& o) {
  return std::holds_alternative<CheckFailure>(o) ? std::get<CheckFailure>(o).message : "";
}

TEST(FetchLatestRelease, UntrustedServersFailWithTheClientsText) {
  TestCertificates certs;
  TestCertificates other_ca;
  // Issued for a host name, while the client connects to 127.0.0.1. The service for this server
  // gets the matching CA file, which leaves the name as the only thing wrong.
  TestCertificates wrong_name("updates.example.test");
  HttpsTestServer server(certs, [](const HttpsRequest&) { return HttpsReply::ok(ReplyFields{}.text()); });
  HttpsTestServer misnamed(wrong_name, [](const HttpsRequest&) { return HttpsReply::ok(ReplyFields{}.text()); });

  UpdateService s = service_for(server, other_ca);
  EXPECT_NE(failure_text(fetch(s)).find("SSL certificate problem"), std::string::npos) << failure_text(fetch(s));
  s = service_for(misnamed, wrong_name);
  EXPECT_NE(failure_text(fetch(s)).find("127.0.0.1"), std::string::npos) << failure_text(fetch(s));
  s = service_for(server, certs);
  // Plain HTTP sent to the port that speaks TLS. The wording of the failure is left open; there
  // just has to be one, and no Download.
  s.update_origin = fmt::format("http://127.0.0.1:{}", server.port());
  EXPECT_NE(failure_text(fetch(s)), "");
  EXPECT_FALSE(std::holds_alternative<Download>(fetch(s)));
}

TEST(FetchLatestRelease, NoOriginsMeansNoRequest) {
  // A default UpdateService has no origins, and the check must then stop with its own text.
  UpdateService s;
  EXPECT_EQ(fetch(s), CheckOutcome(CheckFailure{std::string(updates_unavailable_text)}));
  EXPECT_EQ(fetch(default_update_service()), CheckOutcome(CheckFailure{std::string(updates_unavailable_text)}));
}

TEST(FetchLatestRelease, AStalledServerTimesOut) {
  TestCertificates certs;
  HttpsTestServer server(certs, [](const HttpsRequest&) {
    HttpsReply r;
    // Ten bytes are announced, and after the first one the server is silent for 2500 ms. That is
    // far beyond the 300 ms stall_timeout set below, so the client gives up during the pause.
    r.content_length = 10;
    r.chunks = {"{", "}"};
    r.pause_between_chunks = std::chrono::milliseconds(2500);
    return r;
  });
  UpdateService s = service_for(server, certs);
  s.stall_timeout = std::chrono::milliseconds(300);
  EXPECT_NE(failure_text(fetch(s)).find("Timeout was reached"), std::string::npos);
}

}  // namespace
}  // namespace mln::update
