#include "server/read_deadline.h"

#include <chrono>

#include <gtest/gtest.h>

namespace orv::server {
namespace {

using std::chrono::milliseconds;
using support::LimitKind;

// Which time-out the metrics name when a head's read ran out of time: the
// one whose deadline the connection had armed.
TEST(ReadTimeoutsTest, TheHeadsTimeOutIsNamedByTheDeadlineThatPassed) {
  struct Case {
    milliseconds header;
    milliseconds idle;
    bool nothing_sent;
    bool first_request;
    LimitKind expected;
  };
  const Case cases[] = {
      // Part of a head came: only the head's time-out was armed.
      {milliseconds(500), milliseconds(100), false, true, LimitKind::kHeaderTimeout},
      {milliseconds(500), milliseconds(100), false, false, LimitKind::kHeaderTimeout},
      // Nothing came: the earlier of the two for a first request...
      {milliseconds(500), milliseconds(100), true, true, LimitKind::kIdleTimeout},
      {milliseconds(100), milliseconds(500), true, true, LimitKind::kHeaderTimeout},
      // ...and the idle one alone after an answer.
      {milliseconds(100), milliseconds(500), true, false, LimitKind::kIdleTimeout},
      // One of them set.
      {milliseconds(0), milliseconds(100), true, true, LimitKind::kIdleTimeout},
      {milliseconds(100), milliseconds(0), true, true, LimitKind::kHeaderTimeout},
  };
  for (const Case& c : cases) {
    const ReadTimeouts timeouts{c.header, c.idle, milliseconds(0)};
    EXPECT_EQ(timeouts.HeadExpired(c.nothing_sent, c.first_request), c.expected)
        << "header " << c.header.count() << "ms, idle " << c.idle.count() << "ms, nothing sent "
        << c.nothing_sent << ", first " << c.first_request;
  }
}

}  // namespace
}  // namespace orv::server
