#include "server/connection_set.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

namespace orv::server {
namespace {

struct Idle final : ConnectionSet::Member {
  void Drain() override {}
};

TEST(ConnectionSetTest, TellsWhenItHasShrunkToHalfOfItsPeak) {
  boost::asio::io_context io;
  ConnectionSet set;
  int shrunk = 0;
  set.OnShrunk([&] { ++shrunk; });
  Idle member;
  std::vector<std::uint64_t> ids;
  const auto grow_to = [&](std::size_t size) {
    while (ids.size() < size) ids.push_back(set.Add(member, io.get_executor()));
  };
  const auto shrink_to = [&](std::size_t size) {
    while (ids.size() > size) {
      set.Remove(ids.back());
      ids.pop_back();
    }
  };

  // Below the peak worth telling: nothing, however far it falls.
  grow_to(ConnectionSet::kShrinkPeak - 1);
  shrink_to(0);
  EXPECT_EQ(shrunk, 0);

  // 1000 open: told at 500, then at every halving of the size when last
  // told, down to empty: 250, 125, 62, 31, 15, 7, 3, 1 and 0.
  grow_to(1000);
  shrink_to(501);
  EXPECT_EQ(shrunk, 0);
  shrink_to(500);
  EXPECT_EQ(shrunk, 1);
  shrink_to(250);
  EXPECT_EQ(shrunk, 2);
  shrink_to(126);
  EXPECT_EQ(shrunk, 2);
  shrink_to(1);
  EXPECT_EQ(shrunk, 9);
  shrink_to(0);
  EXPECT_EQ(shrunk, 10);

  // Emptied, the set is small again: nothing below the peak worth telling.
  grow_to(ConnectionSet::kShrinkPeak - 1);
  shrink_to(0);
  EXPECT_EQ(shrunk, 10);

  // Churn at a steady size tells nothing.
  grow_to(600);
  shrunk = 0;
  for (int i = 0; i < 1000; ++i) {
    shrink_to(599);
    grow_to(600);
  }
  EXPECT_EQ(shrunk, 0);

  // After Abandon nothing more is told.
  set.Abandon();
  shrink_to(0);
  EXPECT_EQ(shrunk, 0);
}

}  // namespace
}  // namespace orv::server
