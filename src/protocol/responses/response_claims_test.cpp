// Claim, lease and ownership replies: counts read as sizes, defaulted
// lists, and the records they carry.
#include <gtest/gtest.h>

#include <string>

#include "response_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace response_claims_test {

using namespace responses;

TEST(ClaimRepliesTest, CountsAndLeases) {
  expect_reads(R"({"type":"renewed","renewed":2,"lease_secs":45})", NorleResponse{Renewed{2, 45}});
  expect_reads(R"(["renewed",0,600])", NorleResponse{Renewed{0, 600}});
  expect_reads(R"({"type":"released","count":3})", NorleResponse{Released{3}});
  // A negative number is an integer out of range, reported as a wrong value. A number written with
  // a fraction is the wrong type even when it is whole, so `2.0` is refused as a count. Neither
  // field of Renewed has a default, so its array needs both.
  expect_refusals<NorleResponse>({
      {R"({"type":"renewed","lease_secs":45})", "missing field `renewed`"},
      {R"({"type":"renewed","renewed":0})", "missing field `lease_secs`"},
      {R"({"type":"renewed","renewed":-1,"lease_secs":45})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"type":"renewed","renewed":1,"lease_secs":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"renewed","renewed":1,"lease_secs":30.5})",
       "invalid type: floating point `30.5`, expected u64"},
      {R"({"type":"released","count":2.0})", "invalid type: floating point `2.0`, expected usize"},
      {R"(["renewed",1])", short_array<NorleResponse>(1, "Renewed", 2)},
  });
}

TEST(ClaimRepliesTest, ClaimsAndOwnership) {
  // `conflicts` and `missing` default to empty when absent but are written as `[]`, so the text
  // read here is not the text written.
  expect_reads(R"({"type":"partial_claim","claimed":["a"],"lease_secs":60})",
               NorleResponse{PartialClaim{{"a"}, {}, {}, 60}});
  expect_round_trip(
      NorleResponse{PartialClaim{{"a"}, {}, {}, 60}},
      R"({"type":"partial_claim","claimed":["a"],"conflicts":[],"missing":[],"lease_secs":60})");
  // Both types are qualified because the using-directive puts the reply's name beside the
  // record's, and a bare ClaimConflict would be ambiguous.
  expect_reads(R"({"type":"claim_conflict","conflicts":[["t","o"]]})",
               NorleResponse{responses::ClaimConflict{{protocol::ClaimConflict{"t", "o"}}}});
  // Null and a missing `workstream` mean the same here, and writing leaves the member out.
  expect_reads(R"({"type":"repo_ownership","workstream":null,"prefix":"src","claims":[]})",
               NorleResponse{RepoOwnership{{}, "src", {}}});
  expect_round_trip(NorleResponse{RepoOwnership{{}, "src", {}}},
                    R"({"type":"repo_ownership","prefix":"src","claims":[]})");
  expect_round_trip(NorleResponse{Claimed{{"a"}, 30}},
                    R"({"type":"claimed","targets":["a"],"lease_secs":30})");
  // Left open after `scope`, so each row decides the last members of the claim and closes it.
  const std::string claim = R"({"target":"t","owner":"o","scope":"s",)";
  const std::string claims = R"({"type":"claims","items":[)";
  // `["repo_ownership"]` fails at position 1, not 0, because the first field may be absent and
  // `prefix` is the first required one. `Scope` is skipped as unknown, so the error is the missing
  // `scope`. The pair `["t","o"]` fills a ClaimConflict but is one short for the ClaimRefusal that
  // a partial claim carries.
  expect_refusals<NorleResponse>({
      {R"({"type":"partial_claim","claimed":[],"lease_secs":1,"conflicts":null})",
       "invalid type: null, expected a sequence"},
      {R"(["claim_conflict"])", short_array<NorleResponse>(0, "ClaimConflict", 1)},
      {R"({"type":"claims","items":{}})", "invalid type: map, expected a sequence"},
      {R"(["repo_ownership"])", short_array<NorleResponse>(1, "RepoOwnership", 3)},
      {R"({"type":"ownership","path":"a"})", "missing field `workstream`"},
      {claims + claim + R"("expires_in_secs":1}]})", "missing field `feature`"},
      {claims + claim + R"("feature":"f"}]})", "missing field `expires_in_secs`"},
      {claims + claim + R"("feature":"f","expires_in_secs":1,"ephemeral":null}]})",
       "invalid type: null, expected a boolean"},
      {claims + claim + R"("feature":"f","expires_in_secs":1,"ephemeral":true,"ephemeral":true}]})",
       "duplicate field `ephemeral`", "ok"},
      {claims +
           R"({"target":"t","owner":"o","Scope":"s","feature":"f","expires_in_secs":1,"ephemeral":true}]})",
       "missing field `scope`"},
      {R"({"type":"partial_claim","claimed":[],"lease_secs":1,"conflicts":[["t","o"]]})",
       "invalid length 2, expected struct ClaimRefusal with 3 elements"},
      {R"({"type":"claim_conflict","conflicts":["t"]})",
       "invalid type: string \"t\", expected struct ClaimConflict"},
  });
}

}  // namespace response_claims_test
}  // namespace norle::protocol::testing
