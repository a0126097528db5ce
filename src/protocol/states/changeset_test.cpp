/*
 * Pins down what a changeset id covers and how the id behaves when the record changes. Three
 * builders give changesets of growing variety, and their canonical bytes are compared with literal
 * text whose digests come from outside the code under test. The other tests alter copies of these
 * changesets to show which fields leave the id alone, how times are spelled, when a redaction hash
 * stands in for the id, and what an upgrade keeps. A change to the canonical form breaks the
 * literals here, as it would the ids of changesets already stored.
 */
#include "norle/protocol/states/changeset.h"

#include <blake3.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "norle/json/json.h"

namespace norle::protocol {
namespace {

using O = Operation;

Hash filled(std::uint8_t byte) {
  Hash h;
  h.bytes.fill(byte);
  return h;
}
// Spells in hex the hash that filled makes: a pair of digits 32 times is 64 digits, so "22"
// matches filled(0x22).
std::string repeated_pair(std::string_view pair) {
  std::string out;
  for (int i = 0; i < 32; ++i) out += pair;
  return out;
}
base::Uuid uuid(std::string_view text) { return *base::Uuid::parse(text); }
// The second is fixed at 2024-05-01T12:00:00Z, so just the fraction varies.
base::Timestamp at(std::uint32_t nanos) { return base::Timestamp::from_unix(1714564800, nanos); }

// BLAKE3 of the bytes, straight from the C library.
std::string blake3_hex(std::string_view bytes) {
  // Calling the library here keeps the expected digest independent of hash_bytes, which compute_id
  // uses.
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, bytes.data(), bytes.size());
  std::uint8_t out[32];
  blake3_hasher_finalize(&h, out, sizeof out);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : out) {
    // The high four bits come first, so the byte 0x0d becomes "0d".
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

const SymbolId kF{"src/a.py", "f", SymbolKind::Function};
// The canonical form sorts keys, which puts kind before qualified_path; the ordinary written form
// has them the other way round.
const std::string kFJson = R"({"file":"src/a.py","kind":"function","qualified_path":"f"})";

// With no base head given, the hash stays zero and the canonical text holds 64 zeros.
Changeset minimal() {
  return Changeset::create({.change_id = uuid("67e55044-10b1-426f-9247-bb680e5fe0c8"),
                            .author = "ana",
                            .intent = "fix",
                            .created_at = at(0)});
}

// The intent mixes a tab and a quote, which are escaped, with a two-byte UTF-8 letter and a slash,
// which are copied as they are. In the ops, the seen hash 0x33 must not reach the canonical text,
// and the empty content of the new file is left out along with its absent blob.
Changeset with_agent_and_why() {
  return Changeset::create({
      .change_id = uuid("67e55044-10b1-426f-9247-bb680e5fe0c8"),
      .base_head = filled(0x11),
      .author = "bo",
      .agent = AgentInfo{"bot", std::nullopt},
      .intent = "a\t\"\xC3\xA9/",
      .why = "because",
      .created_at = at(250000000),
      .ops = {O{O::SymbolEdit{kF, filled(0x22), "def f(): pass", std::nullopt, filled(0x33)}},
              O{O::FileCreate{"new.txt", "", std::nullopt, std::nullopt}}},
  });
}

Changeset every_operation() {
  const SymbolId method{"a.py", "C.m", SymbolKind::Method};
  // The two empty braces differ: the first is an empty list of constraints, written as [], while
  // the absent supersedes is written as null.
  DecisionRecord decision{
      "D-1", "t", "w", {"x", "y"}, {}, std::nullopt, {SymbolId{"a.py", "A", SymbolKind::AtRule}}};
  return Changeset::create({
      .change_id = uuid("67e55044-10b1-426f-9247-bb680e5fe0c8"),
      .base_head = filled(0xab),
      .author = "cy",
      .agent = AgentInfo{"bot", "m1"},
      .intent = "x\x01\x0b\x7fy",
      .created_at = at(1000),
      .ops =
          {
              O{O::FileCreate{"b.txt", "x\n", filled(0x44), filled(0x55)}},
              O{O::FileDelete{"c.txt", std::nullopt}},
              O{O::FileDelete{"d.txt", filled(0x66)}},
              O{O::FileMove{"a", "b"}},
              O{O::TextEdit{"t", 1, 2, 3, 4, "", std::nullopt, "v"}},
              O{O::ThreadAdd{"a.py", "f", "e", "2024-05-01"}},
              O{O::SymbolEdit{kF, filled(0x22), "n", "", std::nullopt}},
              O{O::SymbolAdd{std::nullopt, "a.py", std::nullopt, "def g(): pass", filled(0x33)}},
              O{O::SymbolAdd{kF, "a.py", method, "x", std::nullopt}},
              O{O::SymbolRemove{kF, filled(0x22), filled(0x33)}},
              O{O::SymbolRename{kF, filled(0x22), "g", "def g(): pass"}},
              O{O::SymbolMove{kF, filled(0x22), "b.py", std::nullopt}},
              O{O::DecisionAdd{decision}},
          },
  });
}

TEST(ChangesetTest, CanonicalBytesAndIdsMatchIndependentDigests) {
  const std::string method = R"({"file":"a.py","kind":"method","qualified_path":"C.m"})";
  const std::string h22 = repeated_pair("22");
  struct Case {
    Changeset changeset;
    std::string canonical;
    std::string_view b3sum;  // of `canonical`, computed with the b3sum tool
  };
  // Absent values are not treated alike, and the literals fix the choice for each field. A
  // FileDelete without a base hash omits the key, and a SymbolEdit omits an absent new_footer but
  // keeps an empty one as "". TextEdit writes its absent hash as null, and so do SymbolAdd and
  // SymbolMove for an absent after. Altering one of these choices alters the ids of changesets
  // that contain the operation.
  const Case cases[] = {
      {minimal(),
       "norle/changeset/v2\n"
       R"({"agent":null,"author":"ana","base_head":")" +
           repeated_pair("00") +
           R"(","created_at":"2024-05-01T12:00:00Z","intent":"fix","ops":[],"why":null})",
       "0ddacc027e05c13ccd36458553b044f69b98c9f69d20d438fda755cc16f2cc59"},
      {with_agent_and_why(),
       "norle/changeset/v2\n"
       R"({"agent":{"model":null,"name":"bot"},"author":"bo","base_head":")" +
           repeated_pair("11") +
           R"(","created_at":"2024-05-01T12:00:00.250Z","intent":"a\t\")"
           "\xC3\xA9"
           R"(/",)"
           R"("ops":[{"SymbolEdit":{"base_hash":")" +
           h22 + R"(","id":)" + kFJson +
           R"(,"new_text":"def f(): pass"}},{"FileCreate":{"path":"new.txt"}}],"why":"because"})",
       "95bfd994a98d8d31d9b8f7bd9b0254cf20d2ca1394eafc38dd0c17368d10a9af"},
      {every_operation(),
       "norle/changeset/v2\n"
       R"({"agent":{"model":"m1","name":"bot"},"author":"cy","base_head":")" +
           repeated_pair("ab") +
           R"(","created_at":"2024-05-01T12:00:00.000001Z","intent":"x\u0001\u000b)"
           "\x7f"
           R"(y","ops":[)"
           R"({"FileCreate":{"blob":")" +
           repeated_pair("44") +
           R"(","content":"x\n","path":"b.txt"}},)"
           R"({"FileDelete":{"path":"c.txt"}},)"
           R"({"FileDelete":{"base_hash":")" +
           repeated_pair("66") +
           R"(","path":"d.txt"}},)"
           R"({"FileMove":{"from":"a","to":"b"}},)"
           R"({"TextEdit":{"content":"","end_col":4,"end_line":3,"hash":null,"path":"t","start_col":2,"start_line":1,"tag":"v"}},)"
           R"({"ThreadAdd":{"date":"2024-05-01","entry":"e","file":"a.py","symbol":"f"}},)"
           R"({"SymbolEdit":{"base_hash":")" +
           h22 + R"(","id":)" + kFJson +
           R"(,"new_footer":"","new_text":"n"}},)"
           R"({"SymbolAdd":{"after":null,"file":"a.py","parent":null,"text":"def g(): pass"}},)"
           R"({"SymbolAdd":{"after":)" +
           method + R"(,"file":"a.py","parent":)" + kFJson +
           R"(,"text":"x"}},)"
           R"({"SymbolRemove":{"base_hash":")" +
           h22 + R"(","id":)" + kFJson +
           R"(}},)"
           R"({"SymbolRename":{"base_hash":")" +
           h22 + R"(","id":)" + kFJson +
           R"(,"new_name":"g","new_text":"def g(): pass"}},)"
           R"({"SymbolMove":{"after":null,"base_hash":")" +
           h22 + R"(","id":)" + kFJson +
           R"(,"to_file":"b.py"}},)"
           R"({"DecisionAdd":{"decision":{"alternatives":["x","y"],"anchors":[{"file":"a.py","kind":"at_rule","qualified_path":"A"}],)"
           R"("constraints":[],"id":"D-1","supersedes":null,"title":"t","why":"w"}}}],"why":null})",
       "b0f292be3f25793b486d62ac78481380f3c820501a6564f9ad001bd3a1ce11e6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.changeset.canonical_bytes(), c.canonical);
    // Checks the literal digest against the literal text, so a failure here points at the test
    // data, not at Changeset.
    EXPECT_EQ(blake3_hex(c.canonical), c.b3sum);
    // Shows that the id is the plain BLAKE3 hash of the canonical bytes, with nothing added beyond
    // the prefix line they already contain.
    EXPECT_EQ(c.changeset.compute_id().to_hex(), c.b3sum);
    EXPECT_EQ(c.changeset.id.to_hex(), c.b3sum);
    EXPECT_TRUE(c.changeset.id_matches());
  }
}

TEST(ChangesetTest, IdIgnoresChangeIdStoredIdRedactionAndSeenHashes) {
  const Changeset base = every_operation();
  // Each copy changes one kind of field that the id leaves out; the last two copies change two
  // seen hashes each.
  std::vector<Changeset> variants(5, base);
  variants[0].change_id = uuid("00000000-0000-0000-0000-000000000001");
  variants[1].id = filled(0x99);
  variants[2].redaction = Redaction{uuid("00000000-0000-0000-0000-000000000002"), filled(0x98)};
  // Removing, replacing and adding a seen hash are all tried: ops 0 and 9 lose theirs, 6 gets
  // another value and 7 already had one that is replaced.
  std::get<O::FileCreate>(variants[3].ops[0].v).seen_hash = std::nullopt;
  std::get<O::SymbolEdit>(variants[3].ops[6].v).seen_hash = filled(0x01);
  std::get<O::SymbolAdd>(variants[4].ops[7].v).seen_hash = filled(0x02);
  std::get<O::SymbolRemove>(variants[4].ops[9].v).seen_hash = std::nullopt;
  for (const Changeset& v : variants) {
    EXPECT_EQ(v.canonical_bytes(), base.canonical_bytes());
    // Compared with the id of base, since variants[1] carries a wrong stored id that the
    // computation must ignore.
    EXPECT_EQ(v.compute_id(), base.id);
  }
  // The seen hashes stay in the written form.
  std::string written;
  // Here base_hash and seen_hash both appear and the keys keep their field order, unlike in the
  // canonical text.
  json::to_compact(base.ops[9], written);
  EXPECT_EQ(written, R"({"SymbolRemove":{"id":)"
                     R"({"file":"src/a.py","qualified_path":"f","kind":"function"},"base_hash":")" +
                         repeated_pair("22") + R"(","seen_hash":")" + repeated_pair("33") +
                         R"("}})");
}

TEST(ChangesetTest, CreatedAtTextAndItsEffectOnTheId) {
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 250000000 ns gives .250
  // and 1000 ns gives .000001, but 1500 ns is no whole number of microseconds and needs
  // .000001500.
  const struct {
    std::uint32_t nanos;
    std::string_view text;
  } cases[] = {
      {0, "2024-05-01T12:00:00Z"},           {250000000, "2024-05-01T12:00:00.250Z"},
      {1000, "2024-05-01T12:00:00.000001Z"}, {250000001, "2024-05-01T12:00:00.250000001Z"},
      {5000000, "2024-05-01T12:00:00.005Z"}, {1500, "2024-05-01T12:00:00.000001500Z"},
  };
  std::vector<Hash> ids;
  for (const auto& c : cases) {
    Changeset cs = minimal();
    // The stored id is now out of date, so the checks below use compute_id.
    cs.created_at = at(c.nanos);
    const std::string bytes = cs.canonical_bytes();
    EXPECT_NE(bytes.find("\"created_at\":\"" + std::string(c.text) + "\""), std::string::npos)
        << bytes;
    // UTC must be spelled Z; the offset form would name the same instant but hash differently.
    EXPECT_EQ(bytes.find("+00:00"), std::string::npos);
    std::string written;
    json::to_compact(cs, written);
    EXPECT_NE(written.find("\"created_at\":\"" + std::string(c.text) + "\""), std::string::npos);
    // Each id is compared with those before it, so the six times are checked in all 15 pairs,
    // including 250000000 against 250000001.
    for (const Hash& other : ids) EXPECT_NE(cs.compute_id(), other) << c.text;
    ids.push_back(cs.compute_id());
  }
}

TEST(ChangesetTest, RedactedChangesetMatchesThroughItsRedactionHash) {
  Changeset cs = with_agent_and_why();
  cs.why = std::nullopt;  // the purge removed content; the stored id is the old one
  // why is part of the canonical bytes, so dropping it changes the computed hash.
  EXPECT_FALSE(cs.id_matches());
  cs.redaction = Redaction{uuid("00000000-0000-0000-0000-000000000002"), filled(0x98)};
  // Having a redaction is not enough: its hash must equal that of the present content.
  EXPECT_FALSE(cs.id_matches());
  // Storing this hash does not change the result of compute_id, because the redaction is outside
  // the canonical bytes.
  cs.redaction->hash = cs.compute_id();
  EXPECT_TRUE(cs.id_matches());
  // After the purge hash is set, a further edit matches neither the old id nor that hash.
  cs.author = "someone else";
  EXPECT_FALSE(cs.id_matches());
}

TEST(ChangesetTest, UpgradesLegacyRecordsAndKeepsCurrentOnes) {
  const Changeset current = with_agent_and_why();
  LegacyChangeset legacy{uuid("67e55044-10b1-426f-9247-bb680e5fe0c8"), current.author,
                         current.intent, current.created_at, current.ops};
  // The argument is passed by value, so legacy is copied and can still be compared below.
  const Changeset up = upgrade_legacy_changeset(legacy);
  EXPECT_EQ(up.change_id, legacy.id);
  EXPECT_EQ(up.base_head.to_hex(), repeated_pair("00"));
  EXPECT_EQ(up.author, "bo");
  EXPECT_EQ(up.ops, current.ops);
  EXPECT_FALSE(up.agent || up.why || up.redaction);
  EXPECT_EQ(up.id, up.compute_id());
  EXPECT_TRUE(up.id_matches());

  Changeset mismatched = current;
  mismatched.id = filled(0x99);  // not recomputed on upgrade
  std::string before, after;
  json::to_compact(mismatched, before);
  // Comparing whole texts shows that the wrong id and the other written fields all come through
  // unchanged.
  json::to_compact(upgrade_legacy_changeset(mismatched), after);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace norle::protocol
