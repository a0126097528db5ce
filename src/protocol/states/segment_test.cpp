#include "norle/protocol/states/segment.h"

#include <gtest/gtest.h>

#include <set>

#include "norle/protocol/values/content_hash.h"

namespace norle::protocol {
namespace {

Hash hash_of_hex(std::string_view text) { return *Hash::from_hex(text); }

SymbolId id(std::string file, std::string path, SymbolKind kind) {
  return SymbolId{std::move(file), std::move(path), kind};
}

Segment leaf(std::string text, std::optional<SymbolId> symbol = std::nullopt,
             SegmentKind kind = SegmentKind::Statement) {
  return Segment::new_leaf(kind, std::move(symbol), std::move(text), std::nullopt);
}

// The expected digests below were computed with b3sum over the framed bytes
// written out by hand (u64 LE length before every item), not by this code.
struct HashCase {
  const char* name;
  Segment segment;
  const char* body;
  const char* content;
  const char* segment_hash;
};

std::vector<HashCase> hash_cases() {
  // "norle/segment/v2" "symbol" 1 "src/a.rs" "f" "function" "fn f() {}\n" "" 0
  Segment function =
      Segment::new_leaf(SegmentKind::Symbol, id("src/a.rs", "f", SymbolKind::Function),
                        "fn f() {}\n", hash_of_hex(std::string(64, 'e')));
  // "norle/segment/v2" "statement" 0 "  x = 1;\n" "" 0
  Segment statement = leaf("  x = 1;\n");
  // body:    "norle/container-body/v2" "class A {" "}"
  // content: "norle/container-content/v1" <body> 1 <child content>
  // segment: "norle/segment/v2" "symbol" 1 "src/a.rs" "A" "class" "class A {\n" "}\n" 1
  //          <child segment hash>
  Segment container =
      Segment::new_container(SegmentKind::Symbol, id("src/a.rs", "A", SymbolKind::Class),
                             "class A {\n", {statement}, "}\n", std::nullopt);
  return {
      {"leaf with id", function,
       // plain BLAKE3 of "fn f() {}"
       "5a57bd12adfc539dfe72bf7a615c3542b0839e8302acbda219a8ace315a65afb",
       "5a57bd12adfc539dfe72bf7a615c3542b0839e8302acbda219a8ace315a65afb",
       "72478be3a6d618fc21f30b4ca3685e61b3301af2fd294c1bb04188a55db48b0f"},
      {"leaf without id", statement,
       // plain BLAKE3 of "  x = 1;"
       "0e89931d5567a9a57b404a36ea17b4ed1ecfc90a76daf977256cae95cad76274",
       "0e89931d5567a9a57b404a36ea17b4ed1ecfc90a76daf977256cae95cad76274",
       "666967a52642ad058adb6ebf715ee1e2ad4bec5deb1d3e8b2ee9b3983ac253a6"},
      {"container", container, "176d4d0f36af2c3c3646790b4fc44ca2abc5a21df66da6abcb7b0f43fd3407ea",
       "c73a7da77d5c2cf1589c3bebce8cb3b41da4b88db0a8290a9fff374e5e511a8b",
       "912575e3cdfbc7a2b77c4380873b0e4f88cd7ea8154ef533983778a51d5c4adb"},
  };
}

TEST(SegmentHash, MatchesIndependentDigests) {
  for (const HashCase& c : hash_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.segment.body_hash, hash_of_hex(c.body));
    EXPECT_EQ(c.segment.compute_body_hash(), hash_of_hex(c.body));
    EXPECT_EQ(c.segment.content_hash(), hash_of_hex(c.content));
    EXPECT_EQ(c.segment.hash(), hash_of_hex(c.segment_hash));
  }
}

TEST(SegmentHash, StoredHashesTakeNoPart) {
  Segment segment = hash_cases()[2].segment;
  segment.body_hash = Hash{};
  segment.sig_hash = hash_of_hex(std::string(64, 'a'));
  segment.children[0].body_hash = Hash{};
  EXPECT_EQ(segment.compute_body_hash(),
            hash_of_hex("176d4d0f36af2c3c3646790b4fc44ca2abc5a21df66da6abcb7b0f43fd3407ea"));
  EXPECT_EQ(segment.content_hash(),
            hash_of_hex("c73a7da77d5c2cf1589c3bebce8cb3b41da4b88db0a8290a9fff374e5e511a8b"));
  EXPECT_EQ(segment.hash(),
            hash_of_hex("912575e3cdfbc7a2b77c4380873b0e4f88cd7ea8154ef533983778a51d5c4adb"));
}

TEST(SegmentHash, WhatEachHashCovers) {
  // Blank lines before and whitespace after a leaf change only its segment
  // hash.
  Segment padded = leaf("\n\nx = 1\n");
  Segment bare = leaf("x = 1");
  EXPECT_EQ(padded.body_hash, bare.body_hash);
  EXPECT_EQ(padded.content_hash(), bare.content_hash());
  EXPECT_NE(padded.hash(), bare.hash());

  // A footer without children makes the body hash tagged; content = body.
  Segment footed =
      Segment::new_container(SegmentKind::Symbol, std::nullopt, "x", {}, "}", std::nullopt);
  EXPECT_NE(footed.body_hash, leaf("x").body_hash);
  EXPECT_EQ(footed.content_hash(), footed.body_hash);

  // A changed child keeps the container's body hash, changes the others.
  Segment before = Segment::new_container(SegmentKind::Symbol, std::nullopt, "a{", {leaf("b")}, "}",
                                          std::nullopt);
  Segment after = Segment::new_container(SegmentKind::Symbol, std::nullopt, "a{", {leaf("c")}, "}",
                                         std::nullopt);
  EXPECT_EQ(before.body_hash, after.body_hash);
  EXPECT_NE(before.content_hash(), after.content_hash());
  EXPECT_NE(before.hash(), after.hash());

  // Kind, id presence and the id's kind all reach the segment hash.
  std::set<Hash> hashes = {
      leaf("x").hash(),
      leaf("x", std::nullopt, SegmentKind::Trivia).hash(),
      leaf("x", id("a", "x", SymbolKind::Function)).hash(),
      leaf("x", id("a", "x", SymbolKind::Method)).hash(),
      leaf("x", id("b", "x", SymbolKind::Function)).hash(),
  };
  EXPECT_EQ(hashes.size(), 5u);

  // An empty leaf's body hash is the hash of no bytes.
  EXPECT_EQ(leaf("").body_hash, hash_bytes(std::string_view()));
}

TEST(SegmentTree, RenderAndWalk) {
  Segment inner = Segment::new_container(SegmentKind::Symbol, std::nullopt, "c(", {leaf("d")}, ")",
                                         std::nullopt);
  Segment root = Segment::new_container(SegmentKind::Symbol, std::nullopt, "a{",
                                        {leaf("b"), inner, leaf("e")}, "}", std::nullopt);
  EXPECT_EQ(root.render(), "a{bc(d)e}");
  std::string out = ">";
  inner.render_into(out);
  EXPECT_EQ(out, ">c(d)");

  std::string order;
  root.walk([&order](const Segment& s) { order += s.text; });
  EXPECT_EQ(order, "a{bc(de");
}

TEST(SymbolIdTest, LabelAndOrdering) {
  EXPECT_EQ(id("src/app.ts", "A::f", SymbolKind::Method).label(), "src/app.ts::A::f");
  EXPECT_EQ(id("src/app.ts", "A::f", SymbolKind::Function).label(), "src/app.ts::A::f");
  EXPECT_EQ(name(SymbolKind::TypeAlias), "type_alias");
  EXPECT_EQ(name(SymbolKind::File), "file");
  EXPECT_EQ(name(SegmentKind::Trivia), "trivia");

  // File bytes first (unsigned), then path bytes, then kind index.
  std::vector<SymbolId> sorted = {
      id("a", "z", SymbolKind::File),         id("a", "z\xC3\xA9", SymbolKind::Function),
      id("b", "a", SymbolKind::Function),     id("b", "a", SymbolKind::Method),
      id("b\x7F", "a", SymbolKind::Function), id("b\x80", "a", SymbolKind::Function),
  };
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LT(sorted[i], sorted[i + 1]) << i;
    EXPECT_FALSE(sorted[i + 1] < sorted[i]) << i;
  }
  EXPECT_NE(sorted[2], sorted[3]);
}

}  // namespace
}  // namespace norle::protocol
