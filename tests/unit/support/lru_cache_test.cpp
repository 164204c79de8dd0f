#include "support/lru_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orv::support {
namespace {

using TextCache = LruCache<std::string, std::string>;

TEST(LruCacheTest, RefusesACapacityBelowOne) {
  for (std::int64_t capacity : {0, -1}) {
    std::string reason;
    EXPECT_EQ(TextCache::New(capacity, &reason), nullptr);
    EXPECT_EQ(reason, "Must provide a positive size");
  }
  EXPECT_NE(TextCache::New(1), nullptr);
}

TEST(LruCacheTest, EvictsTheLeastRecentlyUsedEntry) {
  auto cache = TextCache::New(3);
  EXPECT_FALSE(cache->Add("a", "1"));
  EXPECT_FALSE(cache->Add("b", "2"));
  EXPECT_FALSE(cache->Add("c", "3"));
  EXPECT_EQ(cache->Get(std::string_view("a")), "1");  // a is now the most recent
  EXPECT_TRUE(cache->Add("d", "4"));                  // so b goes
  EXPECT_FALSE(cache->Contains(std::string_view("b")));
  EXPECT_FALSE(cache->Add("c", "3'"));  // replaces and refreshes c
  EXPECT_TRUE(cache->Add("e", "5"));    // a is the oldest now
  EXPECT_EQ(cache->Get(std::string("a")), std::nullopt);
  EXPECT_EQ(cache->Get(std::string("c")), "3'");
  EXPECT_EQ(cache->Get(std::string("d")), "4");
  EXPECT_EQ(cache->Get(std::string("e")), "5");
  EXPECT_EQ(cache->Size(), 3u);
}

TEST(LruCacheTest, ContainsDoesNotRefresh) {
  auto cache = TextCache::New(2);
  cache->Add("a", "1");
  cache->Add("b", "2");
  EXPECT_TRUE(cache->Contains(std::string_view("a")));
  cache->Add("c", "3");
  EXPECT_FALSE(cache->Contains(std::string_view("a")));
}

TEST(LruCacheTest, HoldsEveryEntryUpToCapacityAndOneFewerAfter) {
  auto cache = LruCache<int, int>::New(1000);
  for (int i = 0; i < 1000; ++i) cache->Add(i, i);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(cache->Get(i), i);
  for (int i = 1000; i < 2000; ++i) cache->Add(i, i);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(cache->Get(i), std::nullopt);
  EXPECT_EQ(cache->Size(), 1000u);
}

// Evicted places are reused for new keys; long texts live outside the entry
// and short ones inside it, and lookups must find each by its own text.
TEST(LruCacheTest, ReusedPlacesAnswerForTheirNewKeysOnly) {
  auto cache = TextCache::New(3);
  const auto key = [](int i) {
    return (i % 2 == 0 ? std::string(100, 'k') : "k") + std::to_string(i);
  };
  for (int i = 0; i < 50; ++i) {
    cache->Add(key(i), std::to_string(i));
    for (int j = 0; j <= i; ++j) {
      const std::optional<std::string> value = cache->Get(std::string_view(key(j)));
      if (j + 3 > i) {
        ASSERT_EQ(value, std::to_string(j)) << i << " " << j;
      } else {
        ASSERT_EQ(value, std::nullopt) << i << " " << j;
      }
    }
  }
  EXPECT_EQ(cache->Size(), 3u);
}

TEST(LruCacheTest, SharedBetweenThreads) {
  auto cache = LruCache<int, int>::New(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 5000; ++i) {
        const int key = (i * 7 + t) % 128;
        if (auto value = cache->Get(key)) {
          EXPECT_EQ(*value, key);
        }
        cache->Add(key, key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cache->Size(), 64u);
}

// Each io thread has a cache of the full capacity of its own; every other
// thread shares the first io thread's.
TEST(PerThreadLruCacheTest, EachIoThreadHasItsOwnCacheOfTheFullCapacity) {
  auto caches = PerThreadLruCache<int, int>::New(100);
  ASSERT_NE(caches, nullptr);
  std::string reason;
  EXPECT_EQ((PerThreadLruCache<int, int>::New(0, &reason)), nullptr);
  EXPECT_EQ(reason, "Must provide a positive size");

  const auto fill = [&caches](int from) {
    for (int i = from; i < from + 100; ++i) caches->Local().Add(i, i);
    for (int i = from; i < from + 100; ++i) EXPECT_EQ(caches->Local().Get(i), i);
  };
  fill(0);
  std::thread io_thread([&] {
    SetThreadSlot(1);
    EXPECT_EQ(caches->Local().Get(0), std::nullopt);
    fill(1000);
  });
  io_thread.join();
  std::thread other([&] {
    EXPECT_EQ(caches->Local().Get(0), 0);
    EXPECT_EQ(caches->Local().Get(1000), std::nullopt);
  });
  other.join();
  EXPECT_EQ(caches->Local().Size(), 100u);
  EXPECT_EQ(caches->Local().Capacity(), 100u);
}

// A read repeated with nothing changed since is answered without the lock;
// the cache must stay exactly as the locked reads would leave it.
TEST(SharedLruCacheTest, RepeatedReadsLeaveTheCacheAsLockedOnesWould) {
  auto cache = SharedLruCache<std::string, std::string>::New(2);
  ASSERT_NE(cache, nullptr);
  const auto get = [&cache](std::string_view key) { return cache->Get(key); };
  cache->Add("a", "1");
  cache->Add("b", "2");
  EXPECT_EQ(get("a"), "1");
  EXPECT_EQ(get("a"), "1");
  cache->Add("c", "3");  // b was the least recently used
  EXPECT_FALSE(cache->Contains(std::string_view("b")));
  EXPECT_EQ(get("a"), "1");
  cache->Add("a", "1'");
  EXPECT_EQ(get("a"), "1'");
  cache->Add("d", "4");
  cache->Add("e", "5");
  EXPECT_EQ(get("a"), std::nullopt);

  // Another thread's read makes its key the most recent.
  EXPECT_EQ(get("d"), "4");
  std::thread other([&] { EXPECT_EQ(get("e"), "5"); });
  other.join();
  cache->Add("f", "6");
  EXPECT_EQ(get("d"), std::nullopt);
  EXPECT_EQ(get("e"), "5");
  EXPECT_EQ(cache->Size(), 2u);
}

TEST(SharedLruCacheTest, SharedBetweenThreads) {
  auto cache = SharedLruCache<int, int>::New(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 5000; ++i) {
        const int key = (i / 3 * 7 + t) % 128;
        if (auto value = cache->Get(key)) {
          EXPECT_EQ(*value, key);
        }
        cache->Add(key, key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cache->Size(), 64u);
}

}  // namespace
}  // namespace orv::support
