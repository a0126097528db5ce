// Request equality, field by field, and gathering a batch without repeats.
#include "norle/protocol/requests/request_batch.h"

#include <gtest/gtest.h>

#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace request_batch_test {

using namespace requests;

TEST(RequestEqualityTest, SameVariantWithEqualFields) {
  EXPECT_EQ(NorleRequest{Whoami{}}, NorleRequest{Whoami{}});
  EXPECT_NE(NorleRequest{Whoami{}}, NorleRequest{Subscribe{}});
  EXPECT_NE(NorleRequest{GetHead{"w"}}, NorleRequest{GetWorkstream{"w"}});
  EXPECT_NE((NorleRequest{ListPromotions{"w", {}}}), (NorleRequest{ListPromotions{"w", "main"}}));
  // Nested requests compare in order, to any depth.
  const NorleRequest ab{
      WorkstreamStatus{"w", {NorleRequest{GetHead{"a"}}, NorleRequest{GetHead{"b"}}}}};
  const NorleRequest ba{
      WorkstreamStatus{"w", {NorleRequest{GetHead{"b"}}, NorleRequest{GetHead{"a"}}}}};
  EXPECT_NE(ab, ba);
  EXPECT_EQ(ab, (NorleRequest{WorkstreamStatus{
                    "w", {NorleRequest{GetHead{"a"}}, NorleRequest{GetHead{"b"}}}}}));
  // A generic value: 1 and 1.0 differ.
  const auto draft = [](json::Value meta) {
    return NorleRequest{SaveDraft{"w", "d", 0, false, kHash, {}, std::move(meta)}};
  };
  EXPECT_NE(draft(json::Value(std::uint64_t{1})), draft(json::Value(1.0)));
  EXPECT_EQ(draft(json::Value(std::uint64_t{1})), draft(json::Value(std::uint64_t{1})));
}

TEST(RequestEqualityTest, BlobMapsCompareByContentWhateverTheInsertionOrder) {
  Hash a, b;
  a.bytes[0] = 1;
  b.bytes[0] = 2;
  PutBlobs first, second;
  first.blobs.emplace(a, "x");
  first.blobs.emplace(b, "y");
  second.blobs.emplace(b, "y");
  second.blobs.emplace(a, "x");
  EXPECT_EQ(NorleRequest{first}, NorleRequest{second});
  second.blobs[a] = "z";
  EXPECT_NE(NorleRequest{first}, NorleRequest{second});
}

TEST(RequestBatchTest, LeavesOutWhatTheBatchHoldsAndRepeatsWithinTheQueue) {
  std::vector<NorleRequest> batch = {NorleRequest{ListWorkstreams{}},
                                     NorleRequest{GetWorkstream{"main"}}};
  std::vector<NorleRequest> queued = {
      NorleRequest{GetWorkstream{"main"}},  // already in the batch
      NorleRequest{ListSuggestions{"main", {}, {}, {}}},
      NorleRequest{ListSuggestions{"main", {}, {}, {}}},    // a repeat in the queue
      NorleRequest{ListSuggestions{"main", "bo", {}, {}}},  // differs in one optional field
      NorleRequest{ListWorkstreams{true}},
  };
  append_new_requests(batch, std::move(queued));
  const std::vector<NorleRequest> want = {
      NorleRequest{ListWorkstreams{}},
      NorleRequest{GetWorkstream{"main"}},
      NorleRequest{ListSuggestions{"main", {}, {}, {}}},
      NorleRequest{ListSuggestions{"main", "bo", {}, {}}},
      NorleRequest{ListWorkstreams{true}},
  };
  EXPECT_EQ(batch, want);
  append_new_requests(batch, {});
  EXPECT_EQ(batch, want);
}

}  // namespace request_batch_test
}  // namespace norle::protocol::testing
