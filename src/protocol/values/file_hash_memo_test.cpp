#include "norle/protocol/values/file_hash_memo.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

namespace norle::protocol {
namespace {

std::shared_ptr<const FileState> state_with(std::string text) {
  FileState state;
  state.path = "a.txt";
  state.status = FileStatus::Opaque;
  state.segments.push_back(
      Segment::new_leaf(SegmentKind::File, std::nullopt, std::move(text), std::nullopt));
  return std::make_shared<const FileState>(std::move(state));
}

TEST(FileHashMemo, GetPutAndReplace) {
  FileHashMemo memo;
  auto file = state_with("x");
  auto same_content = state_with("x");
  EXPECT_EQ(memo.get(file), std::nullopt);

  Hash first, second;
  first.bytes[0] = 1;
  second.bytes[0] = 2;
  memo.put(file, first);
  EXPECT_EQ(memo.get(file), first);
  // Identity, not content: an equal state elsewhere is not a hit.
  EXPECT_EQ(memo.get(same_content), std::nullopt);

  memo.put(file, second);
  EXPECT_EQ(memo.get(file), second);
  EXPECT_EQ(memo.size(), 1u);
}

TEST(FileHashMemo, HashCachedComputesOnceThenServesTheEntry) {
  FileHashMemo memo;
  auto file = state_with("fn main() {}\n");
  EXPECT_EQ(memo.hash_cached(file), file->hash());
  // The entry is what is served now: plant another value to see it.
  Hash planted;
  planted.bytes[5] = 9;
  memo.put(file, planted);
  EXPECT_EQ(memo.hash_cached(file), planted);
}

// A state that dies leaves its entry behind; a new state built at the same
// address must not be served the old hash.
TEST(FileHashMemo, NeverServesADeadStatesHashAtAReusedAddress) {
  FileHashMemo memo;
  alignas(FileState) unsigned char storage[sizeof(FileState)];
  // Shared states built in `storage`, destroyed but not freed: the second
  // lands exactly where the first was.
  auto build_in_storage = [&storage](std::string text) {
    FileState* raw = new (storage) FileState(*state_with(std::move(text)));
    return std::shared_ptr<const FileState>(raw, [](const FileState* p) { p->~FileState(); });
  };

  auto first = build_in_storage("old content");
  const Hash old_hash = memo.hash_cached(first);
  const void* address = first.get();
  first.reset();

  auto second = build_in_storage("new content");
  ASSERT_EQ(second.get(), address);
  EXPECT_EQ(memo.get(second), std::nullopt);
  EXPECT_EQ(memo.hash_cached(second), second->hash());
  EXPECT_NE(second->hash(), old_hash);
  EXPECT_EQ(memo.get(second), second->hash());
  second.reset();
}

// A pointer with no owner (aliasing an empty one) has no identity to check.
TEST(FileHashMemo, PointersWithoutAnOwnerAreNeverMemoised) {
  FileHashMemo memo;
  const FileState plain = *state_with("x");
  std::shared_ptr<const FileState> unowned(std::shared_ptr<const FileState>{}, &plain);
  Hash planted;
  planted.bytes[0] = 7;
  memo.put(unowned, planted);
  EXPECT_EQ(memo.size(), 0u);
  EXPECT_EQ(memo.get(unowned), std::nullopt);
  EXPECT_EQ(memo.hash_cached(unowned), plain.hash());
}

TEST(FileHashMemo, PruneDropsDeadEntriesAndResizesTheThreshold) {
  FileHashMemo memo;
  const Hash hash;
  std::vector<std::shared_ptr<const FileState>> alive;
  for (std::size_t i = 0; i + 1 < FileHashMemo::kMinThreshold; ++i) {
    alive.push_back(std::make_shared<const FileState>());
    memo.put(alive.back(), hash);
  }
  EXPECT_EQ(memo.size(), FileHashMemo::kMinThreshold - 1);
  EXPECT_EQ(memo.prune_threshold(), FileHashMemo::kMinThreshold);

  // The insertion that reaches the threshold prunes; all alive, none go and
  // the threshold doubles.
  alive.push_back(std::make_shared<const FileState>());
  memo.put(alive.back(), hash);
  EXPECT_EQ(memo.size(), 0x10000u);
  EXPECT_EQ(memo.prune_threshold(), 0x20000u);

  // Keep 10 alive; fill up to the new threshold with states that die at once.
  alive.resize(10);
  while (memo.size() + 1 < 0x20000u) {
    memo.put(std::make_shared<const FileState>(), hash);
  }
  auto last = std::make_shared<const FileState>();
  memo.put(last, hash);
  EXPECT_EQ(memo.size(), 11u);
  EXPECT_EQ(memo.prune_threshold(), 0x10000u);
  for (const auto& file : alive) EXPECT_EQ(memo.get(file), hash);
  EXPECT_EQ(memo.get(last), hash);
}

TEST(FileHashMemo, PruneOnRequestDropsOnlyDeadEntries) {
  FileHashMemo memo;
  Hash hash;
  hash.bytes[0] = 7;
  std::vector<std::shared_ptr<const FileState>> alive;
  for (int i = 0; i < 1000; ++i) {
    auto file = std::make_shared<const FileState>();
    memo.put(file, hash);
    if (i % 100 == 0) alive.push_back(std::move(file));
  }
  EXPECT_EQ(memo.size(), 1000u);
  memo.prune();
  EXPECT_EQ(memo.size(), alive.size());
  EXPECT_EQ(memo.prune_threshold(), FileHashMemo::kMinThreshold);
  for (const auto& file : alive) EXPECT_EQ(memo.get(file), hash);
  alive.clear();
  memo.prune();
  EXPECT_EQ(memo.size(), 0u);
}

// Many entries, each with its own hash, through the table's growth and a
// prune that empties every other slot: each live one still finds its own.
TEST(FileHashMemo, EveryEntryKeepsItsOwnHashThroughGrowthAndPrunes) {
  FileHashMemo memo;
  const auto hash_of = [](std::size_t n) {
    Hash hash;
    for (std::size_t byte = 0; byte < 4; ++byte) hash.bytes[byte] = (n >> (8 * byte)) & 0xff;
    return hash;
  };
  std::vector<std::shared_ptr<const FileState>> files;
  for (std::size_t n = 0; n < 10000; ++n) {
    files.push_back(std::make_shared<const FileState>());
    memo.put(files.back(), hash_of(n));
  }
  EXPECT_EQ(memo.size(), files.size());
  for (std::size_t n = 0; n < files.size(); n += 2) files[n].reset();
  memo.prune();
  EXPECT_EQ(memo.size(), files.size() / 2);
  for (std::size_t n = 1; n < files.size(); n += 2) {
    ASSERT_EQ(memo.get(files[n]), hash_of(n)) << n;
    memo.put(files[n], hash_of(n + 1));
  }
  EXPECT_EQ(memo.size(), files.size() / 2);
  for (std::size_t n = 1; n < files.size(); n += 2) ASSERT_EQ(memo.get(files[n]), hash_of(n + 1));
}

// The prune at the end of a step: it passes over the entries only when
// something was stored since the last prune.
TEST(FileHashMemo, PruneAfterPutsPrunesOnlyWhenSomethingWasStored) {
  FileHashMemo memo;
  auto kept = std::make_shared<const FileState>();
  memo.put(kept, Hash{});
  memo.put(std::make_shared<const FileState>(), Hash{});
  memo.prune_after_puts();
  EXPECT_EQ(memo.size(), 1u);

  auto dies_later = std::make_shared<const FileState>();
  memo.put(dies_later, Hash{});
  memo.prune_after_puts();
  dies_later.reset();
  memo.prune_after_puts();
  EXPECT_EQ(memo.size(), 2u);
  memo.prune();
  EXPECT_EQ(memo.size(), 1u);
  EXPECT_EQ(memo.get(kept), Hash{});
}

TEST(FileHashMemo, SameFileTakesNullAsAbsentAndComparesMemoisedHashes) {
  const std::shared_ptr<const FileState> none;
  const auto x = state_with("x");
  const auto x_again = state_with("x");
  const auto y = state_with("y");
  const struct {
    std::string_view name;
    const std::shared_ptr<const FileState>& a;
    const std::shared_ptr<const FileState>& b;
    bool same;
  } cases[] = {
      {"both absent", none, none, true},   {"first absent", none, x, false},
      {"second absent", x, none, false},   {"one object", x, x, true},
      {"equal content", x, x_again, true}, {"other content", x, y, false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file(c.a, c.b), c.same) << c.name;

  // The memo's entry is what is compared, not a fresh hash.
  file_hash_memo_put(x_again, y->hash());
  EXPECT_FALSE(same_file(x, x_again));
  EXPECT_TRUE(same_file(x_again, y));
}

TEST(FileHashMemo, ConcurrentUseAgreesWithDirectHashes) {
  std::vector<std::shared_ptr<const FileState>> files;
  for (int i = 0; i < 64; ++i) files.push_back(state_with("file " + std::to_string(i)));
  std::vector<Hash> expected;
  for (const auto& file : files) expected.push_back(file->hash());

  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
          if (file_hash_cached(files[(i + t) % files.size()]) != expected[(i + t) % files.size()]) {
            ++wrong[t];
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(file_hash_memo_get(files[3]), expected[3]);
}

}  // namespace
}  // namespace norle::protocol
