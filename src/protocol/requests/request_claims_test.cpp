// Claim, lease and ownership requests: the claim's defaulted feature and
// flags, optional leases and the target lists.
#include <gtest/gtest.h>

#include "norle/protocol/requests/norle_request.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace request_claims_test {

using namespace requests;

// Checks that fields left out, given as null where that is allowed, or cut off the end of an array
// all read as the same defaults.
TEST(ClaimRequestsTest, ReadWithTheirDefaults) {
  const NorleRequest claim_a{Claim{{}, {"a"}, "", {}, false, false}};
  expect_reads(R"({"type":"claim","targets":["a"]})", claim_a);
  // In array form the null holds the place of the optional workstream so that the targets land at
  // position 1; the four fields after them take their defaults.
  expect_reads(R"(["claim",null,["a"]])", claim_a);
  expect_reads(R"({"type":"claim","targets":["a"],"lease_secs":null})", claim_a);
  expect_reads(R"({"type":"claim","targets":["a"],"lease_secs":30,"partial":true})",
               NorleRequest{Claim{{}, {"a"}, "", 30, false, true}});
  // All six values in field order: workstream, targets, feature, lease_secs, ephemeral, partial.
  // An empty target list is accepted.
  expect_reads(R"(["claim","w",[],"f",60,true,false])",
               NorleRequest{Claim{"w", {}, "f", 60, true, false}});
  expect_reads(R"({"type":"release","targets":[]})", NorleRequest{Release{{}, {}}});
  // Four spellings of a renewal without a lease length: key absent, null, array with only the tag,
  // and a misspelt key. The last one is ignored without an error, so its 5 is lost.
  for (std::string_view input :
       {R"({"type":"renew_leases"})", R"({"type":"renew_leases","lease_secs":null})",
        R"(["renew_leases"])", R"({"type":"renew_leases","lease":5})"})
    expect_reads(input, NorleRequest{RenewLeases{}});
  expect_reads(R"(["renew_leases",60])", NorleRequest{RenewLeases{60}});
  expect_reads(R"({"type":"list_claims","scope":"x"})", NorleRequest{ListClaims{}});
  expect_reads(R"(["list_claims"])", NorleRequest{ListClaims{}});
  // The path is required and sits at position 1, so the optional workstream before it has to be
  // filled with null.
  expect_reads(R"(["get_ownership",null,"main"])", NorleRequest{GetOwnership{{}, "main", {}}});
  expect_reads(R"({"type":"list_ownership"})", NorleRequest{ListOwnership{}});
}

TEST(ClaimRequestsTest, Refusals) {
  // Ends in a comma, so each row adds one member and the closing brace.
  const std::string claim = R"({"type":"claim","targets":["a"],)";
  // A default does not make a field nullable: `feature` and `ephemeral` may be absent but not
  // null, whereas lease_secs accepts both. The length in a short array is the position of the
  // first missing required field, so `["claim"]` and `["get_ownership"]` both give 1, as does
  // `["get_ownership",null]`. Refusal keeps only views of its texts, so the strings joined here
  // must be passed straight into the call; stored in a list first, they would be gone before use.
  expect_refusals({
      {claim + R"("feature":null})", "invalid type: null, expected a string"},
      {claim + R"("ephemeral":null})", "invalid type: null, expected a boolean"},
      {claim + R"("lease_secs":-5})", "invalid value: integer `-5`, expected u64"},
      {claim + R"("lease_secs":"60"})", "invalid type: string \"60\", expected u64"},
      {claim + R"("lease_secs":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"claim"})", "missing field `targets`"},
      {R"({"type":"claim","targets":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"type":"claim","targets":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"claim","targets":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"claim","Workstream":"w"})", "missing field `targets`"},
      {R"(["claim"])",
       "invalid length 1, expected struct variant NorleRequest::Claim with 6 elements"},
      {R"(["claim","w",["a"],"f",60,true,false,0])",
       "invalid length 7, expected 6 elements in sequence",
       "invalid length 7, expected fewer elements in array"},
      {R"({"type":"release","workstream":"w"})", "missing field `targets`"},
      {R"(["release",null,[],1])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"(["renew_leases",60,1])", "invalid length 2, expected 1 element in sequence",
       "invalid length 2, expected fewer elements in array"},
      {R"({"type":"list_claims","workstream":"a","workstream":"b"})",
       "duplicate field `workstream`", "ok"},
      {R"({"type":"get_ownership","workstream":"w","symbol":"s"})", "missing field `path`"},
      {R"(["get_ownership"])",
       "invalid length 1, expected struct variant NorleRequest::GetOwnership with 3 elements"},
      {R"(["get_ownership",null])",
       "invalid length 1, expected struct variant NorleRequest::GetOwnership with 3 elements"},
      {R"(["list_ownership",null,null,null])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
  });
}

// Optional fields without a value are written as null, but `partial` appears only when it is true:
// the first claim leaves it out and the second ends with it.
TEST(ClaimRequestsTest, WrittenAndReadBack) {
  const std::pair<NorleRequest, std::string_view> cases[] = {
      {NorleRequest{Claim{{}, {"a"}, "", {}, false, false}},
       R"({"type":"claim","workstream":null,"targets":["a"],"feature":"","lease_secs":null,"ephemeral":false})"},
      {NorleRequest{Claim{"w", {"a", "b"}, "f", 60, true, true}},
       R"({"type":"claim","workstream":"w","targets":["a","b"],"feature":"f","lease_secs":60,"ephemeral":true,"partial":true})"},
      {NorleRequest{Release{{}, {"a"}}}, R"({"type":"release","workstream":null,"targets":["a"]})"},
      {NorleRequest{RenewLeases{}}, R"({"type":"renew_leases","lease_secs":null})"},
      {NorleRequest{RenewLeases{90}}, R"({"type":"renew_leases","lease_secs":90})"},
      {NorleRequest{ListClaims{"w"}}, R"({"type":"list_claims","workstream":"w"})"},
      {NorleRequest{GetOwnership{{}, "a.rs", "f"}},
       R"({"type":"get_ownership","workstream":null,"path":"a.rs","symbol":"f"})"},
      {NorleRequest{ListOwnership{"w", "src/"}},
       R"({"type":"list_ownership","workstream":"w","prefix":"src/"})"},
  };
  // Each text must match the compact output byte for byte, including key order, and then read back
  // as the same request.
  for (const auto& [request, json] : cases) expect_round_trip(request, json);
  // The diagnostic form marks optional fields, so a lease of 30 prints as Some(30) and an absent
  // one as None, while plain fields print their bare value.
  EXPECT_EQ(
      diag(NorleRequest{Claim{{}, {"a"}, "", 30, false, true}}),
      R"(Claim { workstream: None, targets: ["a"], feature: "", lease_secs: Some(30), ephemeral: false, partial: true })");
  EXPECT_EQ(diag(NorleRequest{RenewLeases{}}), "RenewLeases { lease_secs: None }");
}

}  // namespace request_claims_test
}  // namespace norle::protocol::testing
