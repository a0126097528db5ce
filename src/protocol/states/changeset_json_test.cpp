/*
 * Tests the JSON forms of changesets and redactions: the exact text written, the values read back,
 * and the wording and column of errors. Many inputs are made by editing one known text, kWritten,
 * and the expected columns are computed from positions in the texts, so they follow when a text
 * changes length. run_paths and expect_value_on_all_paths check the types themselves, while
 * read_changeset_json is tested apart, on stored records in the current and legacy layouts.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "json_test_paths.h"
#include "norle/protocol/states/changeset.h"

namespace norle::protocol::testing {
namespace {

constexpr std::string_view kChangeId = "67e55044-10b1-426f-9247-bb680e5fe0c8";
const std::string kZeros(64, '0');
// Equals the hash of the canonical bytes of the changeset that expected() builds. A change there
// to the author, intent, time, base head or ops needs a new literal here; the change id is outside
// the hash.
const std::string kChangesetId = "0ddacc027e05c13ccd36458553b044f69b98c9f69d20d438fda755cc16f2cc59";

// The changeset {author "ana", intent "fix", no head, no ops} as written,
// its id matching.
const std::string kWritten = R"({"id":")" + kChangesetId + R"(","change_id":")" +
                             std::string(kChangeId) + R"(","base_head":")" + kZeros +
                             R"(","author":"ana","agent":null,"intent":"fix","why":null,)"
                             R"("created_at":"2024-05-01T12:00:00Z","ops":[]})";

// The fields not named here keep their defaults, which match the zeros, nulls and empty list in
// kWritten. 1714564800 seconds is 2024-05-01T12:00:00Z.
Changeset expected() {
  return Changeset::create({.change_id = *base::Uuid::parse(kChangeId),
                            .author = "ana",
                            .intent = "fix",
                            .created_at = base::Timestamp::from_unix(1714564800, 0)});
}

// The ten values as an array, cut to `n`.
std::string changeset_array(std::size_t n) {
  // The values stand in field order, ending with the redaction. The eleventh, 1, lies past the
  // last field, so n = 11 gives an array that is too long; n may be at most 11.
  const std::string values[] = {'"' + kChangesetId + '"',
                                '"' + std::string(kChangeId) + '"',
                                '"' + kZeros + '"',
                                R"("ana")",
                                "null",
                                R"("fix")",
                                "null",
                                R"("2024-05-01T12:00:00Z")",
                                "[]",
                                "null",
                                "1"};
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

TEST(ChangesetJsonTest, WritesAndReadsBack) {
  const Changeset cs = expected();
  EXPECT_EQ(compact(cs), kWritten);
  expect_value_on_all_paths(kWritten, cs);
  // An absent redaction is left out of the text, whereas an absent agent or why is written as
  // null.
  Changeset redacted = cs;
  redacted.redaction = Redaction{*base::Uuid::parse(kChangeId), Hash{}};
  const std::string with_redaction = compact(redacted);
  // substr drops the closing brace of kWritten so that the redaction can follow as the last key;
  // of the two braces at the end, one closes the redaction and the other the changeset.
  EXPECT_EQ(with_redaction, kWritten.substr(0, kWritten.size() - 1) + R"(,"redaction":{"purge":")" +
                                std::string(kChangeId) + R"(","hash":")" + kZeros + R"("}})");
  expect_value_on_all_paths(with_redaction, redacted);
  // The diagnostic form cuts a hash to its first 12 hex digits and does name the absent redaction.
  EXPECT_EQ(
      diag(cs),
      "Changeset { id: Hash(0ddacc027e05), change_id: 67e55044-10b1-426f-9247-bb680e5fe0c8, "
      "base_head: Hash(000000000000), author: \"ana\", agent: None, intent: \"fix\", why: None, "
      "created_at: 2024-05-01T12:00:00Z, ops: [], redaction: None }");
}

TEST(ChangesetJsonTest, ReadsOnEachPath) {
  const std::string no_change_id =
      replaced(kWritten, R"("change_id":")" + std::string(kChangeId) + R"(",)", "");
  const std::string twice =
      replaced(kWritten, R"("author":"ana")", R"("id":")" + kChangesetId + R"(","author":"ana")");
  const std::string bad_uuid = replaced(kWritten, kChangeId, "abcd");
  const std::string bad_op =
      replaced(kWritten, R"("ops":[])", R"("ops":[{"FileMove":{"from":"a"}}])");
  // The search starts at 2 to skip the first "id" key, which is at index 1. Adding 4 to the
  // zero-based index of the second gives the one-based column of its closing quote, where the
  // duplicate is reported.
  const std::size_t dup_at = twice.find(R"("id")", 2) + 4;
  // The column of the quote that closes "abcd": four characters and one more for counting from 1.
  const std::size_t uuid_end = bad_uuid.find("abcd") + 5;
  // The column of the first of the two braces, which ends the FileMove fields; the missing key is
  // known there.
  const std::size_t op_end = bad_op.find("}}") + 1;
  // The errors differ by path: the first text carries a position, the second does not. The
  // duplicate id is the case with a third outcome, "ok", because that path accepts a repeated key.
  // The "note" case shows that an unknown key is skipped, a missing agent is allowed and a null
  // redaction counts as absent.
  run_paths<Changeset>({
      {no_change_id, at_column("missing field `change_id`", no_change_id.size()),
       "missing field `change_id`"},
      {replaced(kWritten, R"("agent":null,)", R"("note":[{"x":1}],"redaction":null,)"), "ok", "ok"},
      {replaced(kWritten, R"("author":"ana")", R"("author":null)"),
       at_column("invalid type: null, expected a string", kWritten.find(R"("agent")") - 2),
       "invalid type: null, expected a string"},
      {twice, at_column("duplicate field `id`", dup_at), "duplicate field `id`", "ok"},
      {bad_uuid,
       at_column(
           "UUID parsing failed: invalid length: expected length 32 for simple format, found 4",
           uuid_end),
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 4"},
      {replaced(kWritten, R"("2024-05-01T12:00:00Z")", "5"),
       at_column("invalid type: integer `5`, expected an RFC 3339 formatted date and time string",
                 kWritten.find(R"("2024)") + 1),
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {replaced(kWritten, R"("ops":[])", R"("ops":{})"),
       at_column("invalid type: map, expected a sequence", kWritten.find("[]")),
       "invalid type: map, expected a sequence"},
      // The operation's error passes up unchanged, the operation's body
      // giving its position.
      {bad_op, at_column("missing field `to`", op_end), "missing field `to`"},
      {"5", "invalid type: integer `5`, expected struct Changeset at line 1 column 1",
       "invalid type: integer `5`, expected struct Changeset"},
  });
}

TEST(ChangesetJsonTest, ArrayForm) {
  // Nine values leave out the redaction, which may be absent at the end of an array.
  const std::string nine = changeset_array(9);
  expect_value_on_all_paths(nine, expected());
  // The length reported is the index of the first required value that is missing. With four values
  // the absent agent, index 4, is tolerated and reading stops at intent, so the error says 5; with
  // six, why is passed over and created_at gives 7. With eight, ops is required at once, so 8
  // stays 8.
  run_paths<Changeset>({
      {changeset_array(8),
       at_column("invalid length 8, expected struct Changeset with 10 elements",
                 changeset_array(8).size()),
       "invalid length 8, expected struct Changeset with 10 elements"},
      {changeset_array(4),
       at_column("invalid length 5, expected struct Changeset with 10 elements",
                 changeset_array(4).size()),
       "invalid length 5, expected struct Changeset with 10 elements"},
      {changeset_array(6),
       at_column("invalid length 7, expected struct Changeset with 10 elements",
                 changeset_array(6).size()),
       "invalid length 7, expected struct Changeset with 10 elements"},
      {changeset_array(11), at_column("trailing characters", changeset_array(11).size() - 1),
       "invalid length 11, expected 10 elements in sequence",
       "invalid length 11, expected fewer elements in array"},
  });
}

TEST(ChangesetJsonTest, StoredFilesInEitherLayout) {
  // The id has no hyphens and the time has an offset, yet both must equal the usual values: 14:00
  // at +02:00 is 12:00 UTC, or 1714564800.
  const std::string legacy =
      R"({"id":"67e5504410b1426f9247bb680e5fe0c8","author":"ana","intent":"fix",)"
      R"("created_at":"2024-05-01T14:00:00+02:00","ops":[{"FileMove":{"from":"a","to":"b"}}]})";
  auto read = read_changeset_json(legacy);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  ASSERT_TRUE(std::holds_alternative<LegacyChangeset>(*read));
  const auto& old = std::get<LegacyChangeset>(*read);
  EXPECT_EQ(old.id, *base::Uuid::parse(kChangeId));
  EXPECT_EQ(old.created_at, base::Timestamp::from_unix(1714564800, 0));
  const Changeset up = upgrade_legacy_changeset(*read);
  EXPECT_EQ(up.change_id, old.id);
  EXPECT_EQ(up.base_head, Hash{});
  EXPECT_TRUE(up.id_matches());

  // The value tree keeps the last of two equal keys, so "ana" wins over "x". The newline at the
  // end of a stored file is accepted too.
  auto current = read_changeset_json(
      replaced(kWritten, R"("author":"ana")", R"("author":"x","author":"ana")") + "\n");
  ASSERT_TRUE(current.ok()) << current.error().to_string();
  ASSERT_TRUE(std::holds_alternative<Changeset>(*current));
  EXPECT_EQ(std::get<Changeset>(*current), expected());

  // Gives the error text, or "ok", so that each case below is one comparison.
  const auto refusal = [](std::string_view bytes) {
    auto r = read_changeset_json(bytes);
    return r.ok() ? std::string("ok") : r.error().to_string();
  };
  // An object with "change_id" is read only as a current changeset.
  EXPECT_EQ(refusal(replaced(kWritten, R"("author":"ana",)", "")), "missing field `author`");
  // Without "change_id" the object is read as the legacy type, whose ops are required as well.
  EXPECT_EQ(refusal(replaced(legacy, R"(,"ops":[{"FileMove":{"from":"a","to":"b"}}])", "")),
            "missing field `ops`");
  EXPECT_EQ(refusal(replaced(legacy, R"([{"FileMove":{"from":"a","to":"b"}}])", "{}")),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(refusal(replaced(legacy, R"(,"to":"b")", "")), "missing field `to`");
  // The value tree takes no array form of an operation's fields.
  EXPECT_EQ(refusal(replaced(legacy, R"({"from":"a","to":"b"})", R"(["a","b"])")),
            "invalid type: sequence, expected struct variant");
  // An array goes to the legacy reader, whose five values are id, author, intent, time and ops.
  EXPECT_EQ(
      refusal(R"(["67e5504410b1426f9247bb680e5fe0c8","ana","fix","2024-05-01T12:00:00Z",[]])"),
      "ok");
  // The legacy type calls itself Changeset in errors too; the count of 5 elements tells the two
  // apart.
  EXPECT_EQ(refusal(R"(["67e5504410b1426f9247bb680e5fe0c8","ana"])"),
            "invalid length 2, expected struct Changeset with 5 elements");
  EXPECT_EQ(refusal("5"), "invalid type: integer `5`, expected struct Changeset");
  // The second object starts one column past the end of the first.
  EXPECT_EQ(refusal(kWritten + kWritten), at_column("trailing characters", kWritten.size() + 1));
}

TEST(RedactionJsonTest, ReadsOnEachPath) {
  const std::string upper(64, 'A');
  const std::string purge = R"("purge":")" + std::string(kChangeId) + '"';
  Hash aa;
  // Two hex digits A make the byte 0xAA, so 64 of them fill the 32 bytes.
  aa.bytes.fill(0xAA);
  const Redaction r{*base::Uuid::parse(kChangeId), aa};
  expect_value_on_all_paths(R"({"hash":")" + upper + R"(",)" + purge + "}", r);
  // Keys are read in either order and hex in either case, but purge is written first and the hex
  // in lower case.
  EXPECT_EQ(compact(r), "{" + purge + R"(,"hash":")" + std::string(64, 'a') + R"("})");
  const std::string no_purge = R"({"hash":")" + upper + R"("})";
  // With both keys absent, purge is the one reported, as the first field.
  run_paths<Redaction>({
      {no_purge, at_column("missing field `purge`", no_purge.size()), "missing field `purge`"},
      {"{}", "missing field `purge` at line 1 column 2", "missing field `purge`"},
      {"{" + purge + "}", at_column("missing field `hash`", purge.size() + 2),
       "missing field `hash`"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
