// The coordination requests as written: key order, left-out fields and the
// handshake that opens every connection.
#include "norle/protocol/wire/watcher_request.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "json_test_paths.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace watcher_request_test {

using W = WatcherRequest;
using namespace watcher_requests;

TEST(WatcherRequestTest, HandshakeCarriesVersionAndToken) {
  // The expected version is spelled out, so a change of base::kVersion must be matched here and in
  // the next check.
  EXPECT_EQ(compact(handshake_request("tok1")),
            R"({"Handshake":{"client_version":"0.6.0","token":"tok1"}})");
  EXPECT_EQ(compact(handshake_request("a\"b\n\x1f")),
            R"({"Handshake":{"client_version":"0.6.0","token":"a\"b\n\u001f"}})");
  // An absent token is still written, as null, unlike the absent lease_secs of ClaimFeature and
  // RenewLease below.
  EXPECT_EQ(compact(W{Handshake{"0.6.0", std::nullopt}}),
            R"({"Handshake":{"client_version":"0.6.0","token":null}})");
}

TEST(WatcherRequestTest, EveryVariantAsWritten) {
  struct Case {
    W request;
    std::string_view text;
  };
  // An absent lease_secs and a false ephemeral are left out, but a lease of 0 is a value and is
  // written, as is an empty globs list. Requests without fields are bare names, yet RenewLease
  // keeps its braces when its one field is absent. Handshake is covered by the test above.
  const std::vector<Case> cases = {
      {W{RequestCoordination{"main", "u1", {"a.rs", "b.rs"}}},
       R"({"RequestCoordination":{"workstream":"main","user_id":"u1","files":["a.rs","b.rs"]}})"},
      {W{ClaimFeature{"f", "ann", {}, std::nullopt, false}},
       R"({"ClaimFeature":{"feature":"f","user":"ann","globs":[]}})"},
      {W{ClaimFeature{"f", "ann", {"src/**"}, 0, true}},
       R"({"ClaimFeature":{"feature":"f","user":"ann","globs":["src/**"],"lease_secs":0,"ephemeral":true}})"},
      {W{ClaimFeature{"f", "ann", {}, std::nullopt, true}},
       R"({"ClaimFeature":{"feature":"f","user":"ann","globs":[],"ephemeral":true}})"},
      {W{PredictImpact{"ann", "rename x"}},
       R"({"PredictImpact":{"user":"ann","intent":"rename x"}})"},
      {W{QueryStatus{"a.rs"}}, R"({"QueryStatus":{"file_path":"a.rs"}})"},
      {W{QueryImpactRadius{"crate::x", 2}},
       R"({"QueryImpactRadius":{"symbol":"crate::x","depth":2}})"},
      {W{UpdateCursor{"a.rs", 3, 7, "ann"}},
       R"({"UpdateCursor":{"file_path":"a.rs","line":3,"character":7,"user":"ann"}})"},
      {W{SubscribeHeatmap{}}, R"("SubscribeHeatmap")"},
      {W{ReleaseClaim{"a.rs", "ann"}}, R"({"ReleaseClaim":{"file":"a.rs","user":"ann"}})"},
      {W{StartTask{"fix", "ann"}}, R"({"StartTask":{"intent":"fix","user":"ann"}})"},
      {W{Stop{}}, R"("Stop")"},
      {W{RenewLease{}}, R"({"RenewLease":{}})"},
      {W{RenewLease{0}}, R"({"RenewLease":{"lease_secs":0}})"},
      {W{RenewLease{30}}, R"({"RenewLease":{"lease_secs":30}})"},
      {W{ReleaseAllClaims{}}, R"("ReleaseAllClaims")"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.request), c.text);
}

TEST(WatcherRequestTest, VariantNamesAreTheTypeNamesInTableOrder) {
  std::vector<std::string_view> names;
  // Takes each entry generically, since the entries of a tuple may differ in type.
  const auto check = [&](const auto& a) {
    EXPECT_EQ(a.tag, a.name);
    names.push_back(a.tag);
  };
  // The comma fold runs left to right, so names fills in the order of the tuple.
  std::apply([&](const auto&... a) { (check(a), ...); }, json::description<W>.alts);
  const std::vector<std::string_view> table = {
      "Handshake",       "RequestCoordination", "ClaimFeature", "PredictImpact",
      "QueryStatus",     "QueryImpactRadius",   "UpdateCursor", "SubscribeHeatmap",
      "ReleaseClaim",    "StartTask",           "Stop",         "RenewLease",
      "ReleaseAllClaims"};
  // Compares order as well as content, so adding, renaming or moving a variant means editing the
  // table.
  EXPECT_EQ(names, table);
}

}  // namespace watcher_request_test
}  // namespace norle::protocol::testing
