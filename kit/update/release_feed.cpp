/*
 * Asks the update service for the latest release and turns the answer into NoUpdate, Download or
 * CheckFailure. fetch_latest_release builds the address with feed_url, collects the body under a
 * size limit and hands it to validate_release. That function reads the JSON through the two record
 * specs and compares it with values formed locally from the product id, the running version and
 * the platform row. A record is returned when everything agrees; contradictions in the body share
 * one failure text.
 */
#include "kit/update/release_feed.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/base/ascii_alnum.hpp"
#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "kit/update/semantic_version.hpp"

namespace mln::update {
namespace {

using json::DataResult;
using json::Field;
using json::Missing;
using json::RecordSpec;
using json::Value;

struct Reply {
  std::string product;
  std::string current_version;
  std::string latest_version;
  std::string channel;
  bool update_available = false;
  std::optional<Download> download;
};

const RecordSpec<Download, 8> download_spec{
    "Download",
    {{
        {"version", Missing::Refused, &json::store_field<&Download::version, json::read_text>},
        {"fileName", Missing::Refused, &json::store_field<&Download::file_name, json::read_text>},
        {"size", Missing::Refused,
         &json::store_field<&Download::size, json::read_u64>},
        {"sha256", Missing::Refused, &json::store_field<&Download::sha256, json::read_text>},
        {"url", Missing::Refused, &json::store_field<&Download::url, json::read_text>},
        {"platform", Missing::Refused, &json::store_field<&Download::platform, json::read_text>},
        {"arch", Missing::Refused, &json::store_field<&Download::arch, json::read_text>},
        {"kind", Missing::Refused, &json::store_field<&Download::kind, json::read_text>},
    }},
    true};

DataResult<std::optional<Download>> read_download(Value&& v) {
  return json::read_optional(std::move(v), [](Value&& d) { return json::read_record(std::move(d), download_spec); });
}

// download is the one key not refused when missing; validate_release decides whether its absence
// fits updateAvailable.
const RecordSpec<Reply, 6> reply_spec{
    "Reply",
    {{
        {"product", Missing::Refused, &json::store_field<&Reply::product, json::read_text>},
        {"currentVersion", Missing::Refused, &json::store_field<&Reply::current_version, json::read_text>},
        {"latestVersion", Missing::Refused, &json::store_field<&Reply::latest_version, json::read_text>},
        {"channel", Missing::Refused, &json::store_field<&Reply::channel, json::read_text>},
        {"updateAvailable", Missing::Refused,
         &json::store_field<&Reply::update_available, json::read_boolean>},
        {"download", Missing::Default, &json::store_field<&Reply::download, read_download>},
    }},
    true};

// The id goes unescaped into the file name and the address paths, so these characters leave no
// room for a slash, dot or percent sign.
bool valid_product_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool valid_digest(std::string_view d) {
  return d.size() == 64 && std::all_of(d.begin(), d.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

void append_form_encoded(std::string& out, std::string_view text) {
  for (const char ch : text) {
    // Formatted as unsigned, so a byte such as 0xE9 becomes "%E9" and not a negative number. A
    // plus sign must be escaped because a bare one means a space: "1.0.0+build.5" becomes
    // "1.0.0%2Bbuild.5".
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum(ch) || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
}

CheckOutcome inconsistent() { return CheckFailure{std::string(inconsistent_release_text)}; }

}  // namespace

std::string http_status_text(long status) { return fmt::format("HTTP status {}", status); }

CheckOutcome validate_release(std::string_view download_origin, std::string_view product_id,
                              std::string_view current_version, const PlatformRow& platform,
                              std::string_view body) {
  auto value = json::parse(body, {.key_order = json::KeyOrder::Written});
  if (!value) return inconsistent();
  auto parsed = json::read_record(std::move(*value), reply_spec);
  if (!parsed) return inconsistent();
  const Reply& reply = *parsed;

  const auto latest = parse_semantic_version(reply.latest_version);
  const auto current = parse_semantic_version(current_version);
  if (!latest || !current) return inconsistent();
  // The reply must echo the product and version that were asked about, and the latest version must
  // be a plain release: "2.0.1-rc.1" or "2.0.1+build.5" is refused. The running version may carry
  // either part.
  if (!valid_product_id(product_id) || reply.product != product_id || reply.channel != "stable" ||
      reply.current_version != current_version || !latest->pre.empty() || !latest->build.empty()) {
    return inconsistent();
  }
  const bool nothing_offered = !reply.download && !reply.update_available;
  // Not newer, so an offer would contradict the version. Build metadata counts in the order: a
  // running "2.0.1+build.5" is above the plain "2.0.1" and gets NoUpdate if nothing is offered.
  if (*latest <= *current) return nothing_offered ? CheckOutcome(NoUpdate{}) : inconsistent();
  // A newer release without an offer is a valid answer. The next line catches a true flag without
  // a record, and the final condition a record with a false flag.
  if (nothing_offered) return NoUpdate{};
  if (!reply.download) return inconsistent();

  const Download& d = *reply.download;
  const std::string printed = latest->to_string();
  // Expected values are built here and compared whole, not picked apart from the reply. For id
  // "app", version 2.0.1 and the Linux row the name is "app-2.0.1-linux-x64.AppImage".
  const std::string file_name = fmt::format("{}-{}-{}", product_id, printed, platform.file_name_suffix);
  const std::string address = fmt::format("{}/downloads/{}/{}", download_origin, product_id, file_name);
  // The second form holds the digest as a path segment. d.sha256 is still unchecked at this point,
  // but a match counts for nothing unless valid_digest also holds below.
  const bool url_ok =
      d.url == address ||
      (platform.repair_address_allowed &&
       d.url == fmt::format("{}/repairs/{}/{}/{}/{}", download_origin, product_id, printed, d.sha256,
                            file_name));
  if (reply.update_available && d.version == reply.latest_version && d.file_name == file_name &&
      url_ok && d.platform == platform.platform_id && d.kind == platform.kind &&
      d.arch == platform.arch_id && d.size >= 1 && d.size <= max_update_size && valid_digest(d.sha256)) {
    return d;
  }
  return inconsistent();
}

std::string feed_url(std::string_view update_origin, std::string_view product_id,
                     std::string_view current_version, const PlatformRow& platform) {
  std::string url = fmt::format("{}/api/products/{}/updates/latest?currentVersion=", update_origin,
                                product_id);
  append_form_encoded(url, current_version);
  url += "&platform=";
  append_form_encoded(url, platform.platform_id);
  url += "&arch=";
  append_form_encoded(url, platform.arch_id);
  url += "&channel=stable";
  return url;
}

CheckOutcome fetch_latest_release(const UpdateService& service, std::string_view product_id,
                                  std::string_view current_version, const PlatformRow& platform) {
  if (service.update_origin.empty() || service.download_origin.empty()) {
    return CheckFailure{std::string(updates_unavailable_text)};
  }
  auto client = UpdateHttpClient::build(service);
  if (!client) return CheckFailure{client.error().text};

  std::string body;
  const auto on_head = [](const HttpResponseHead& head) -> std::optional<std::string> {
    // Other statuses go on, such as a 302, which the client does not follow; their body then has
    // to pass validate_release.
    if (head.status >= 400 && head.status <= 599) return http_status_text(head.status);
    return std::nullopt;
  };
  const auto on_chunk = [&body](std::span<const std::byte> chunk) -> std::optional<std::string> {
    // Tested before appending, so body stays within the limit; exactly 131072 bytes still pass.
    // The returned text aborts the transfer and becomes the failure message.
    if (body.size() + chunk.size() > feed_body_limit) return std::string(feed_too_large_text);
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return std::nullopt;
  };
  const std::string url = feed_url(service.update_origin, product_id, current_version, platform);
  if (auto got = client->get(url, std::chrono::milliseconds(20'000), on_head, on_chunk); !got) {
    return CheckFailure{got.error().text};
  }
  return validate_release(service.download_origin, product_id, current_version, platform, body);
}

}  // namespace mln::update
