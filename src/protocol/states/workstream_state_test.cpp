#include "norle/protocol/states/workstream_state.h"

#include <blake3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/values/file_hash_memo.h"

namespace norle::protocol {
namespace {

const Hash kBlob =
    *Hash::from_hex("601367ba9b5d8b1fc9183a75ccfada72aa4bcbefa6a52f08ffd40cee8a31b08d");
const Hash kOtherBlob =
    *Hash::from_hex("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff");

// Framed bytes written out by hand and hashed with the BLAKE3 C API, apart
// from the code under test.
struct Framed {
  std::string bytes;

  Framed& item(std::string_view data) {
    std::uint64_t n = data.size();
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(n >> (8 * i));
    bytes += data;
    return *this;
  }
  Framed& count(std::uint64_t value) {
    std::string le;
    for (int i = 0; i < 8; ++i) le += static_cast<char>(value >> (8 * i));
    return item(le);
  }
  Framed& hash(const Hash& h) {
    return item(std::string_view(reinterpret_cast<const char*>(h.bytes.data()), Hash::kSize));
  }
  Hash digest() const {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    Hash out;
    blake3_hasher_finalize(&hasher, out.bytes.data(), Hash::kSize);
    return out;
  }
};

// The file hash of a file with a blob and no segments.
Hash blob_file_hash(const Hash& blob) {
  return Framed().item("norle/file/v1").item("blob").hash(blob).count(0).digest();
}

std::shared_ptr<const FileState> binary(std::string path, const Hash& blob,
                                        FileStatus status = FileStatus::Binary) {
  return std::make_shared<const FileState>(
      FileState{std::move(path), status, {}, blob, std::nullopt});
}

TEST(StateId, EmptyState) {
  const Hash expected = Framed().item("norle/workstream-state/v1").count(0).digest();
  // b3sum over the same 49 bytes.
  EXPECT_EQ(expected.to_hex(), "d2d5f1a5c310a7020bf189f0814cd374dbecec48857e1a56af396b646f1fa46d");
  EXPECT_EQ(WorkstreamState::compute_id({}), expected);
  EXPECT_EQ(WorkstreamState::from_files({}).id, expected);
  EXPECT_EQ(StateManifest::compute_id({}), expected);
}

TEST(StateId, MatchesHandFramedDigests) {
  const Hash file_hash = blob_file_hash(kBlob);
  EXPECT_EQ(binary("x", kBlob)->hash(), file_hash);

  const Hash one = Framed()
                       .item("norle/workstream-state/v1")
                       .count(1)
                       .item("assets/logo.png")
                       .hash(file_hash)
                       .digest();
  // b3sum over the same framed bytes.
  EXPECT_EQ(file_hash.to_hex(), "a1983dac82fd27ef45fc04564cb39ac56e8448c29a26b8d849d710d060f79fc4");
  EXPECT_EQ(one.to_hex(), "f6cff1e7f3a52d5fbacd9568214a39aabe814dfbdcfb5bf398623144ff7e5e63");
  EXPECT_EQ(WorkstreamState::from_files({{"assets/logo.png", binary("assets/logo.png", kBlob)}}).id,
            one);

  // Keys go in byte order: 'Z' < 'a' < "\u00e4" (lead byte 0xC3).
  const Hash other_hash = blob_file_hash(kOtherBlob);
  const Hash three = Framed()
                         .item("norle/workstream-state/v1")
                         .count(3)
                         .item("Z")
                         .hash(file_hash)
                         .item("a")
                         .hash(other_hash)
                         .item("\u00e4")
                         .hash(file_hash)
                         .digest();
  StateFiles files = {{"\u00e4", binary("\u00e4", kBlob)},
                      {"a", binary("a", kOtherBlob)},
                      {"Z", binary("Z", kBlob)}};
  EXPECT_EQ(WorkstreamState::compute_id(files), three);
  EXPECT_EQ(StateManifest::compute_id({{"a", other_hash}, {"\u00e4", file_hash}, {"Z", file_hash}}),
            three);
}

// Many entries and very long keys: the framed bytes are the same however
// they reach the hasher.
TEST(StateId, LargeStatesMatchHandFramedDigests) {
  const Hash file_hash = blob_file_hash(kBlob);
  ManifestFiles manifest;
  for (int n = 0; n < 1000; ++n) manifest.emplace("dir/file_" + std::to_string(n), file_hash);
  manifest.emplace("long/" + std::string(20000, 'k'), file_hash);  // over any buffer
  manifest.emplace("mid/" + std::string(9000, 'm'), file_hash);

  Framed framed;
  framed.item("norle/workstream-state/v1").count(manifest.size());
  StateFiles files;
  for (const auto& [key, hash] : manifest) {
    framed.item(key).hash(hash);
    files.emplace(key, binary(key, kBlob));
  }
  EXPECT_EQ(StateManifest::compute_id(manifest), framed.digest());
  EXPECT_EQ(WorkstreamState::compute_id(files), framed.digest());
}

TEST(StateId, CoversKeysAndFileHashesOnly) {
  StateFiles binary_files = {{"a", binary("a", kBlob)}};
  // Another status, another path, the same file hash.
  StateFiles parsed_files = {{"a", binary("elsewhere", kBlob, FileStatus::Parsed)}};
  const Hash id = WorkstreamState::compute_id(binary_files);
  EXPECT_EQ(WorkstreamState::compute_id(parsed_files), id);
  EXPECT_NE(WorkstreamState::compute_id({{"b", binary("b", kBlob)}}), id);
  EXPECT_NE(WorkstreamState::compute_id({{"a", binary("a", kOtherBlob)}}), id);

  // A manifest made from the state has the state's id.
  ManifestFiles manifest;
  for (const auto& [key, file] : binary_files) manifest.emplace(key, file->hash());
  EXPECT_EQ(StateManifest::compute_id(manifest), id);
}

TEST(StateId, TakesFileHashesThroughTheMemo) {
  auto shared = binary("a", kBlob);
  StateFiles files = {{"a", shared}};
  const Hash id = WorkstreamState::compute_id(files);
  ASSERT_EQ(file_hash_memo_get(shared), shared->hash());

  // A hash the memo holds for this very object is used as it is: an
  // unchanged, shared file is not hashed again.
  file_hash_memo_put(shared, kOtherBlob);
  const Hash from_memo = WorkstreamState::compute_id(files);
  EXPECT_NE(from_memo, id);
  EXPECT_EQ(from_memo, StateManifest::compute_id({{"a", kOtherBlob}}));

  // An equal file state that is another object is hashed afresh.
  EXPECT_EQ(WorkstreamState::compute_id({{"a", binary("a", kBlob)}}), id);
}

TEST(WorkstreamState, RawStateKeepsItsStoredId) {
  StateFiles files = {{"a", binary("a", kBlob)}, {"b", binary("b", kOtherBlob)}};
  const Hash right = WorkstreamState::compute_id(files);

  auto raw = WorkstreamState::try_from_raw(RawWorkstreamState{kBlob, files});
  ASSERT_TRUE(raw.ok()) << raw.error().to_string();
  EXPECT_EQ(raw->id, kBlob);
  EXPECT_EQ(raw->files, files);       // the same shared file states
  EXPECT_TRUE(raw->validate().ok());  // the id is not looked at

  auto checked = WorkstreamState::new_checked(files);
  ASSERT_TRUE(checked.ok()) << checked.error().to_string();
  EXPECT_EQ(checked->id, right);
  EXPECT_EQ(checked->files, files);
}

TEST(WorkstreamState, ReportsTheSmallestBadKey) {
  // Keys in byte order: "B/x" (stored under another key), "a//b" (not
  // canonical), "b" (wrong shape); good entries around them.
  StateFiles files = {
      {"b", binary("b", kBlob, FileStatus::Opaque)},
      {"a//b", binary("a//b", kBlob)},
      {"0", binary("0", kBlob)},
      {"B/x", binary("B/y", kBlob)},
      {"c", binary("c", kBlob)},
  };
  const std::string first = "file 'B/y' is stored under key 'B/x'";

  auto checked = WorkstreamState::new_checked(files);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().to_string(), first);

  auto raw = WorkstreamState::try_from_raw(RawWorkstreamState{kBlob, files});
  ASSERT_FALSE(raw.ok());
  EXPECT_EQ(raw.error().to_string(), first);

  WorkstreamState built = WorkstreamState::from_files(files);  // not checked
  EXPECT_EQ(built.id, WorkstreamState::compute_id(files));
  base::Status status = built.validate();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().to_string(), first);

  files.erase("B/x");
  status = WorkstreamState::from_files(files).validate();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().to_string(), "file key 'a//b' is not canonical (expected 'a/b')");
}

}  // namespace
}  // namespace norle::protocol
