// State, object and blob requests: hash fields, hash lists and maps, fixed
// width integers, the object kind and the piece bytes JSON never carries.
#include <gtest/gtest.h>

#include "norle/protocol/requests/norle_request.h"
#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace request_objects_test {

using namespace requests;

// Sets only byte 0, which supplies the first two hex digits, so hash_of(2) is written with a
// leading "02". Hashes made with different arguments are told apart, and ordered, by that byte.
Hash hash_of(std::uint8_t first) {
  Hash h;
  h.bytes[0] = first;
  return h;
}

// Reads go through both the object and the array form, with the edges of the integer fields and
// the cases where null, absence and an empty container must come to the same value.
TEST(ObjectRequestsTest, ReadWithTheirDefaults) {
  expect_reads(R"({"type":"get_objects","kind":"blob","ids":[]})",
               NorleRequest{GetObjects{ObjectKindName::Blob, {}}});
  // The kind is given as a one-key map instead of a string. The id list keeps repeats: the same
  // hash twice gives two entries, unlike the blob map, where a repeated key collapses.
  expect_reads(R"(["get_objects",{"changeset":null},[#,#]])",
               NorleRequest{GetObjects{ObjectKindName::Changeset, {kHash, kHash}}});
  expect_reads(R"({"type":"put_blobs","blobs":{}})", NorleRequest{PutBlobs{}});
  // A "data" key is passed over, not stored or refused: the piece comes out with no bytes, and "x"
  // raises no type error.
  expect_reads(R"({"type":"blob_piece","blob":#,"index":0,"data":"x"})",
               NorleRequest{BlobPiece{kHash, 0, {}}});
  expect_reads(R"({"type":"blob_piece","blob":#,"index":4294967295})",
               NorleRequest{BlobPiece{kHash, 4294967295u, {}}});
  // The null limit and the missing "after" both end as empty optionals, so the result equals the
  // one-element array form below.
  expect_reads(R"({"type":"get_state_page","head":#,"max_bytes":null})",
               NorleRequest{GetStatePage{kHash, {}, {}}});
  expect_reads(R"(["get_state_page",#])", NorleRequest{GetStatePage{kHash, {}, {}}});
  // The null holds the place of "after" so that the number is read as the byte limit.
  expect_reads(R"(["get_state_page",#,null,8388608])",
               NorleRequest{GetStatePage{kHash, {}, 8388608}});
  // The largest u64, 2^64 - 1, must be read exactly; the size is not narrowed or passed through a
  // double.
  expect_reads(R"({"type":"blob_upload_start","blob":#,"size":18446744073709551615})",
               NorleRequest{BlobUploadStart{kHash, 18446744073709551615u}});
  // Hash digits in either case.
  expect_reads(
      R"({"type":"get_state","head":"0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef"})",
      NorleRequest{GetState{kHash}});
}

// The map's own order decides the output, not the order in which the keys arrived, so equal
// requests give equal text.
TEST(ObjectRequestsTest, BlobMapIsOrderedByHashAndKeepsTheLaterOfARepeat) {
  // 64 digits are the exact length a hash key needs; repeating one digit makes the order of the
  // two keys plain.
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  // The keys arrive as b, a, b and leave as a, b. Both b entries hold the same text, so this part
  // shows sorting and merging only; which value wins is settled by the next read.
  auto r = json::from_text<NorleRequest>(R"({"type":"put_blobs","blobs":{")" + b + R"(":"Yg==",")" +
                                         a + R"(":"YQ==",")" + b + R"(":"Yg=="}})");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(compact(*r),
            R"({"type":"put_blobs","blobs":{")" + a + R"(":"YQ==",")" + b + R"(":"Yg=="}})");
  // Neither "x" nor "y" is complete base64, yet both are accepted: reading keeps the blob text as
  // it came and does not decode it.
  auto later = json::from_text<NorleRequest>(R"({"type":"put_blobs","blobs":{")" + a +
                                             R"(":"x",")" + a + R"(":"y"}})");
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(std::get<PutBlobs>(later->v).blobs.at(*Hash::from_hex(a)), "y");
}

// Covers the checks made on hashes, map keys, integer widths and required fields, each with the
// message a caller gets.
TEST(ObjectRequestsTest, Refusals) {
  // Length is checked before digits: "abc" fails with its count of 3, while the 64-character head
  // ending in g gets far enough to name the bad character. Keys of the blob map go through the
  // same check. As an array, blob_piece has only two places, so a third element is an error
  // although the object form ignores a "data" key. Numbers in strings are not converted: "1" is no
  // u64.
  expect_refusals({
      {R"({"type":"get_file","path":"a.rs"})", "missing field `head`"},
      {R"(["get_file",#])",
       "invalid length 1, expected struct variant NorleRequest::GetFile with 2 elements"},
      {R"({"type":"get_objects","kind":"tree","ids":[]})",
       "unknown variant `tree`, expected `blob` or `changeset`"},
      {R"({"type":"get_objects","kind":{},"ids":[]})",
       "invalid value: map, expected map with a single key"},
      {R"({"type":"get_objects","kind":"blob","ids":null})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"get_objects","kind":"blob"})", "missing field `ids`"},
      {R"({"type":"blob_sizes","ids":["abc"]})", "hash must be 64 hex characters, got 3"},
      {R"({"type":"blob_sizes","ids":[#,5]})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"get_state","head":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"})",
       "invalid hex character 'g'"},
      {R"({"type":"put_blobs","blobs":[]})", "invalid type: sequence, expected a map"},
      {R"({"type":"put_blobs","blobs":null})", "invalid type: null, expected a map"},
      {R"({"type":"put_blobs","blobs":{#:5}})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"put_blobs","blobs":{"abc":"x"}})", "hash must be 64 hex characters, got 3"},
      {R"({"type":"blob_upload_start","blob":#,"size":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"blob_upload_start","blob":#,"size":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"blob_upload_start","blob":#,"size":"1"})",
       "invalid type: string \"1\", expected u64"},
      {R"({"type":"blob_piece","blob":#,"index":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(["blob_piece",#,0,"data"])", "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected fewer elements in array"},
      {R"(["blob_upload_finish"])",
       "invalid length 0, expected struct variant NorleRequest::BlobUploadFinish with 1 element"},
      {R"({"type":"read_blob","blob":#})", "missing field `offset`"},
      {R"({"type":"read_blob","blob":#,"offset":0})", "missing field `len`"},
      {R"(["read_blob",#,0])",
       "invalid length 2, expected struct variant NorleRequest::ReadBlob with 3 elements"},
      {R"({"type":"read_blob","blob":#,"offset":-1,"len":1})",
       "invalid value: integer `-1`, expected u64"},
      {R"(["get_state_page",#,null,1,2])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array"},
      {R"({"type":"get_state_page","head":#,"after":5})",
       "invalid type: integer `5`, expected a string"},
  });
}

TEST(ObjectRequestsTest, WrittenAndReadBack) {
  // get_state_page writes its absent fields as null instead of dropping them, so both keys appear
  // in the text. A blob_piece with bytes has no place in this table: its data is not written and
  // could not come back equal.
  const std::pair<NorleRequest, std::string_view> cases[] = {
      {NorleRequest{GetState{kHash}}, R"({"type":"get_state","head":#})"},
      {NorleRequest{GetFile{kHash, "src/a.rs"}},
       R"({"type":"get_file","head":#,"path":"src/a.rs"})"},
      {NorleRequest{GetObjects{ObjectKindName::Changeset, {kHash}}},
       R"({"type":"get_objects","kind":"changeset","ids":[#]})"},
      {NorleRequest{PutBlobs{}}, R"({"type":"put_blobs","blobs":{}})"},
      {NorleRequest{PutBlobs{{{kHash, "aGk="}}}}, R"({"type":"put_blobs","blobs":{#:"aGk="}})"},
      {NorleRequest{BlobUploadStart{kHash, 5}},
       R"({"type":"blob_upload_start","blob":#,"size":5})"},
      {NorleRequest{BlobUploadFinish{kHash}}, R"({"type":"blob_upload_finish","blob":#})"},
      {NorleRequest{BlobSizes{{}}}, R"({"type":"blob_sizes","ids":[]})"},
      {NorleRequest{ReadBlob{kHash, 1, 2}}, R"({"type":"read_blob","blob":#,"offset":1,"len":2})"},
      {NorleRequest{GetStatePage{kHash, "b.rs", 8388608}},
       R"({"type":"get_state_page","head":#,"after":"b.rs","max_bytes":8388608})"},
      {NorleRequest{GetStatePage{kHash, {}, {}}},
       R"({"type":"get_state_page","head":#,"after":null,"max_bytes":null})"},
  };
  for (const auto& [request, json] : cases) expect_round_trip(request, json);
}

TEST(ObjectRequestsTest, PieceBytesAreNeverWrittenButShownInDiagnostics) {
  // The data is non-empty so that a writer that let it through would change the text compared
  // below.
  const NorleRequest piece{BlobPiece{kHash, 3, {104, 105}}};
  EXPECT_EQ(compact(piece), filled(R"({"type":"blob_piece","blob":#,"index":3})"));
  // Goes through a json::Value, a separate path from compact(), and the bytes must be missing
  // there too. Its keys come out sorted, which moves "type" from first place to last.
  std::string value_text;
  json::write_compact(json::to_value(piece), value_text);
  EXPECT_EQ(value_text, filled(R"({"blob":#,"index":3,"type":"blob_piece"})"));
  EXPECT_EQ(diag(piece), "BlobPiece { blob: Hash(0123456789ab), index: 3, data: [104, 105] }");
}

// The entries are listed with the larger hash first, so writing them in the order given would
// fail.
TEST(ObjectRequestsTest, BlobMapsWriteTheSmallerHashFirst) {
  const NorleRequest put{PutBlobs{{{hash_of(2), "Yg=="}, {hash_of(1), "YQ=="}}}};
  const std::string text = compact(put);
  // The leading quote ties each search to the start of a string, so digits in the middle of a hash
  // cannot match.
  EXPECT_LT(text.find("\"01"), text.find("\"02"));
  // The expected text is the request's own output, so this adds the way back: reading it must give
  // the same map.
  expect_round_trip(put, text);
}

}  // namespace request_objects_test
}  // namespace norle::protocol::testing
