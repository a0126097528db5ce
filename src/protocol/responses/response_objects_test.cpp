// Object, blob and carried-draft replies: defaulted members, the optional
// draft that the array form still requires, and the left-out members.
#include <gtest/gtest.h>

#include <string>

#include "response_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace response_objects_test {

using namespace responses;

// In these inputs `#` stands for the quoted text of kHash, which is why it can be a map key as
// well as a value.
TEST(ObjectRepliesTest, ObjectsAndBlobs) {
  expect_reads(R"({"type":"objects"})", NorleResponse{Objects{}});
  expect_reads(R"(["objects"])", NorleResponse{Objects{}});
  // A map key given twice keeps the later value, `Yg==`, and is not refused.
  expect_reads(R"({"type":"objects","blobs":{#:"YQ==",#:"Yg=="}})",
               NorleResponse{Objects{{{kHash, "Yg=="}}, {}, {}, {}}});
  expect_reads(
      R"({"type":"blob_upload","blob":#,"size":10,"piece_bytes":4,"have":[],"stored":false})",
      NorleResponse{BlobUpload{kHash, 10, 4, {}, false}});
  // The largest u32, 2^32 - 1, is accepted as an index; one more is refused in the list below.
  expect_reads(R"({"type":"blob_piece_stored","blob":#,"index":4294967295})",
               NorleResponse{BlobPieceStored{kHash, 4294967295u}});
  expect_reads(R"({"type":"blob_sizes","sizes":{}})", NorleResponse{BlobSizes{}});
  // A `data` member is skipped as unknown and leaves the bytes empty, since they are not read from
  // the JSON.
  expect_reads(R"({"type":"blob_data","data":"AAAA"})", NorleResponse{BlobData{}});
  expect_reads(R"({"type":"stored","ids":[#]})", NorleResponse{Stored{{kHash}}});
  // `sizes` is required, though `missing` beside it defaults to empty. A boolean does not take 0
  // for false. The row for `blob_data` carries a second text because one path words the extra
  // element differently.
  expect_refusals<NorleResponse>({
      {R"({"type":"objects","blobs":null})", "invalid type: null, expected a map"},
      {R"({"type":"objects","deferred":null})", "invalid type: null, expected a sequence"},
      {R"({"type":"blob_upload","blob":#,"size":10,"piece_bytes":4,"have":[]})",
       "missing field `stored`"},
      {R"({"type":"blob_upload","blob":#,"size":10,"piece_bytes":4,"have":[],"stored":0})",
       "invalid type: integer `0`, expected a boolean"},
      {R"({"type":"blob_piece_stored","blob":#,"index":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"blob_sizes","missing":[]})", "missing field `sizes`"},
      {R"({"type":"blob_sizes","sizes":{},"missing":null})",
       "invalid type: null, expected a sequence"},
      {R"(["blob_data",1])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected fewer elements in array"},
      {R"({"type":"stored"})", "missing field `ids`"},
  });
  // Empty `blobs`, `changesets` and `missing` are written, but an empty `deferred` is left out;
  // the next case shows it once it has an entry.
  expect_round_trip(NorleResponse{Objects{}},
                    R"({"type":"objects","blobs":{},"changesets":[],"missing":[]})");
  expect_round_trip(
      NorleResponse{Objects{{{kHash, "YQ=="}}, {}, {kHash}, {kHash}}},
      R"({"type":"objects","blobs":{#:"YQ=="},"changesets":[],"missing":[#],"deferred":[#]})");
  // The bytes travel beside the JSON, never in it.
  EXPECT_EQ(compact(NorleResponse{BlobData{{1, 2, 3}}}), R"({"type":"blob_data"})");
}

TEST(ObjectRepliesTest, CarriedDrafts) {
  const auto updated = *base::Timestamp::parse_rfc3339("2024-05-06T07:08:09Z");
  expect_reads(R"({"type":"draft_saved","workstream":"w","rev":4})",
               NorleResponse{DraftSaved{"w", 4}});
  expect_reads(R"({"type":"draft_stale","workstream":"w","rev":3})",
               NorleResponse{DraftStale{"w", 3, {}, {}}});
  // Both optional members are left out when absent, whereas carried_draft below writes null for an
  // absent draft.
  expect_round_trip(NorleResponse{DraftStale{"w", 3, {}, {}}},
                    R"({"type":"draft_stale","workstream":"w","rev":3})");
  expect_round_trip(
      NorleResponse{DraftStale{"w", 3, "laptop", updated}},
      R"({"type":"draft_stale","workstream":"w","rev":3,"device":"laptop","updated_at":"2024-05-06T07:08:09Z"})");

  // The reply and the record it carries are both named CarriedDraft, so each use is qualified to
  // avoid an ambiguous name.
  const NorleResponse none{responses::CarriedDraft{"w", 0, {}}};
  expect_reads(R"({"type":"carried_draft","workstream":"w","rev":0})", none);
  expect_reads(R"({"type":"carried_draft","workstream":"w","rev":0,"draft":null})", none);
  // The array form needs this null: without a third element it is refused at position 2, although
  // the object form may omit `draft`.
  expect_reads(R"(["carried_draft","w",0,null])", none);
  expect_round_trip(none, R"({"type":"carried_draft","workstream":"w","rev":0,"draft":null})");

  const protocol::CarriedDraft draft{"laptop", updated, kHash, {}, json::Value()};
  // Left open after `updated_at`, so the cases can add `base_head` and `ops` and close it.
  const std::string draft_head = R"({"device":"laptop","updated_at":"2024-05-06T07:08:09Z")";
  // Without `ops` and `meta` the draft reads as one with an empty list and a null value, which the
  // round trip below writes out in full.
  expect_reads(R"({"type":"carried_draft","workstream":"w","rev":2,"draft":)" + draft_head +
                   R"(,"base_head":#}})",
               NorleResponse{responses::CarriedDraft{"w", 2, draft}});
  expect_round_trip(NorleResponse{responses::CarriedDraft{"w", 2, draft}},
                    R"({"type":"carried_draft","workstream":"w","rev":2,"draft":)" + draft_head +
                        R"(,"base_head":#,"ops":[],"meta":null}})");
  // A draft that is present must be complete: one without `updated_at` is an error and is not
  // taken as absent.
  expect_refusals<NorleResponse>({
      {R"(["carried_draft","w",0])", short_array<NorleResponse>(2, "CarriedDraft", 3)},
      {R"({"type":"carried_draft","workstream":"w","rev":2,"draft":{"device":"d","base_head":#}})",
       "missing field `updated_at`"},
      {R"({"type":"carried_draft","workstream":"w","rev":2,"draft":)" + draft_head +
           R"(,"base_head":#,"ops":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"draft_saved","workstream":"w"})", "missing field `rev`"},
  });
}

}  // namespace response_objects_test
}  // namespace norle::protocol::testing
