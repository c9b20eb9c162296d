#include "core/sync/position_report.hpp"

#include <gtest/gtest.h>

namespace mln::sync {
namespace {

TEST(PositionReport, SeekRequestsAreTakenOnceAndTheNewestWins) {
  PositionReport report;
  EXPECT_EQ(take_seek_request(report), no_seek_request);
  request_seek(report, 100);
  request_seek(report, 200);  // overwrites the untaken request
  EXPECT_EQ(take_seek_request(report), 200u);
  EXPECT_EQ(take_seek_request(report), no_seek_request);
  request_seek(report, no_seek_request);  // kept below "no request"
  EXPECT_EQ(take_seek_request(report), no_seek_request - 1);
}

TEST(PositionReport, PlayheadSnapshotsAreReadWholeOrNotAtAll) {
  PositionReport report;
  EXPECT_EQ(read_playhead(report), PlayheadSnapshot{});
  publish_playhead(report, std::nullopt, true, 12.5);
  EXPECT_EQ(read_playhead(report), (PlayheadSnapshot{12.5, 0, true, false}));
  EXPECT_TRUE(report.first_audible_seen.load());
  EXPECT_FALSE(report.first_audible_time_valid.load());

  publish_playhead(report, report.report_epoch + std::chrono::nanoseconds(250), false, 40.0);
  EXPECT_EQ(read_playhead(report), (PlayheadSnapshot{40.0, 250, false, true}));
  EXPECT_EQ(report.first_audible_position.load(), 12.5);  // written once

  // A write under way (odd count) gives nothing to read.
  report.snapshot_sequence.store(5);
  EXPECT_FALSE(try_read_playhead(report));
  // An instant before the report existed is not valid.
  EXPECT_FALSE(report_time_ns(report, report.report_epoch - std::chrono::seconds(1)));
  EXPECT_FALSE(report_time_ns(report, std::nullopt));
}

}  // namespace
}  // namespace mln::sync
