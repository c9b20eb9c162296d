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

}  // namespace
}  // namespace mln::sync
