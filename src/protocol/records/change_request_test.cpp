/*
 * Pins how change requests, their records and the tagged types inside them are read from JSON,
 * written back and shown in diagnostic text. The read tables go through run_paths, which tries
 * each input as text, as buffered content and as a value tree, and compares exact error texts. The
 * three paths differ on purpose in places, mainly over numeric tags, duplicate keys and error
 * positions. Later tests build values with open_request and check that written output reads back
 * equal.
 */
#include "norle/protocol/records/change_request.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

TEST(ChangeRequestStateJsonTest, ReadsOnEachPath) {
  // Columns point at the last character read: in the duplicate case the second "state" key fills
  // columns 17 to 23. The value path accepts that input because its tree has already merged the
  // repeated key. Errors in what follows a valid tag carry no position even on the text path, as
  // with the missing `choice`. Array lengths count the elements after the tag, so ["resolved"] has
  // length 0. Buffered content also takes a number as a variant index: 1 selects resolved, and 2
  // is out of range.
  run_paths<ChangeRequestState>({
      {R"({"state":"open"})", "ok", "ok"},
      {R"({"note":null,"state":"open"})", "ok", "ok"},
      {R"({"state":"open","extra":[1,2]})", "ok", "ok"},
      {R"(["open"])", "ok", "ok"},
      {R"({"state":"open","state":"open"})", "duplicate field `state` at line 1 column 23",
       "duplicate field `state`", "ok"},
      {"{}", "missing field `state` at line 1 column 2", "missing field `state`"},
      {"[]", "missing field `state` at line 1 column 2", "missing field `state`"},
      {R"("open")",
       "invalid type: string \"open\", expected internally tagged enum ChangeRequestState at line "
       "1 column 6",
       "invalid type: string \"open\", expected internally tagged enum ChangeRequestState"},
      {R"(["open",1])", "invalid length 1, expected 0 elements in sequence",
       "invalid length 1, expected 0 elements in sequence"},
      {R"({"state":"closed"})",
       "unknown variant `closed`, expected `open` or `resolved` at line 1 column 17",
       "unknown variant `closed`, expected `open` or `resolved`"},
      {R"({"state":1,"choice":"this_side"})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 10", "ok",
       "invalid type: integer `1`, expected variant identifier"},
      {R"({"state":2})",
       "invalid type: integer `2`, expected variant identifier at line 1 column 10",
       "invalid value: integer `2`, expected variant index 0 <= i < 2",
       "invalid type: integer `2`, expected variant identifier"},
      {R"({"state":"resolved"})", "missing field `choice`", "missing field `choice`"},
      {R"(["resolved"])",
       "invalid length 0, expected struct variant ChangeRequestState::Resolved with 1 element",
       "invalid length 0, expected struct variant ChangeRequestState::Resolved with 1 element"},
  });
  // The tag comes last here, so the reader must hold on to "choice" until it knows the variant.
  expect_value_on_all_paths(
      R"({"choice":{"edited":"x"},"state":"resolved"})",
      ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::Edited{"x"}}}});
  expect_value_on_all_paths(R"(["open"])", ChangeRequestState{ChangeRequestState::Open{}});
}

TEST(ChangeRequestOriginJsonTest, ReadsOnEachPath) {
  // An unrecognized kind is accepted as Unknown, but a recognized one must still have valid
  // fields. On the buffered path 3 selects resolution_point, hence the missing `point`, while -1
  // is refused because it cannot be an index. An inherit origin may leave out its changeset, in
  // the array form too.
  run_paths<ChangeRequestOrigin>({
      {R"({"kind":"fork","x":1})", "ok", "ok"},
      {R"({"kind":"unknown"})", "ok", "ok"},
      {R"({"kind":7})", "invalid type: integer `7`, expected variant identifier at line 1 column 9",
       "ok", "invalid type: integer `7`, expected variant identifier"},
      {R"({"kind":-1})",
       "invalid type: integer `-1`, expected variant identifier at line 1 column 10",
       "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 9",
       "missing field `point`", "invalid type: integer `3`, expected variant identifier"},
      {R"({"kind":"promotion","source":"s"})", "missing field `changeset`",
       "missing field `changeset`"},
      {R"({"kind":"promotion","source":"s","changeset":"abc"})",
       "hash must be 64 hex characters, got 3", "hash must be 64 hex characters, got 3"},
      {R"({"kind":"resolution_point","point":5})",
       "invalid type: integer `5`, expected a UUID string",
       "invalid type: integer `5`, expected a UUID string"},
      {R"(["inherit","main"])", "ok", "ok"},
      {R"(["promotion","s"])",
       "invalid length 1, expected struct variant ChangeRequestOrigin::Promotion with 2 elements",
       "invalid length 1, expected struct variant ChangeRequestOrigin::Promotion with 2 elements"},
  });
  // Neither the name "fork" nor the extra key survives: Unknown holds no data, so writing such an
  // origin back gives "unknown".
  expect_value_on_all_paths(R"({"kind":"fork","x":1})",
                            ChangeRequestOrigin{ChangeRequestOrigin::Unknown{}});
  expect_value_on_all_paths(
      R"({"parent":"main","kind":"inherit"})",
      ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", std::nullopt}});
  // An index past the known kinds falls back to Unknown and is not an error, in contrast to
  // ChangeRequestState, which has no such fallback.
  auto unknown = read_on<ChangeRequestOrigin>("buffered", R"({"kind":7})");
  ASSERT_TRUE(unknown.ok());
  // Unknown is the fifth alternative, right after resolution_point at index 3.
  EXPECT_EQ(unknown->v.index(), 4u);
}

TEST(ResolutionChoiceJsonTest, ReadsOnEachPath) {
  // A variant without data can be a bare string or a key with null. Buffered content also takes an
  // empty map for it, which the other two paths refuse. The error for {"other_side":{}} names
  // column 14, the colon, because the brace at column 15 has been seen but not consumed. "edited"
  // needs a body, so the bare string fails.
  run_paths<ResolutionChoice>({
      {R"("this_side")", "ok", "ok"},
      {R"({"other_side":null})", "ok", "ok"},
      {R"({"other_side":{}})", "invalid type: map, expected unit at line 1 column 14", "ok",
       "invalid type: map, expected unit"},
      {R"({"edited":"new body"})", "ok", "ok"},
      {R"("edited")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"edited":5})", "invalid type: integer `5`, expected a string at line 1 column 11",
       "invalid type: integer `5`, expected a string"},
      {R"("both")",
       "unknown variant `both`, expected one of `this_side`, `other_side`, `edited` at line 1 "
       "column 6",
       "unknown variant `both`, expected one of `this_side`, `other_side`, `edited`"},
      {"5", "expected value at line 1 column 1",
       "invalid type: integer `5`, expected string or map"},
      {"{}", "expected value at line 1 column 2",
       "invalid value: map, expected map with a single key"},
  });
  expect_value_on_all_paths(R"({"edited":"new body"})",
                            ResolutionChoice{ResolutionChoice::Edited{"new body"}});
  expect_value_on_all_paths(R"("other_side")", ResolutionChoice{ResolutionChoice::OtherSide{}});
}

// The members of an open change request on "f" with empty versions, as
// written (apart from "affected_callers").
const std::string kRequest =
    R"("id":"67e55044-10b1-426f-9247-bb680e5fe0c8","symbol":{"file":"a.rs","qualified_path":"f","kind":"function"},)"
    R"("base":{},"this_side":{},"other_side":{},"assignee":"ann","state":{"state":"open"})";

// Builds the value that kRequest spells out. The state, the versions and the callers are left at
// their defaults, so the tests also rely on Open being the default state.
ChangeRequest open_request() {
  ChangeRequest cr;
  cr.id = *base::Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
  cr.symbol = SymbolId{"a.rs", "f", SymbolKind::Function};
  cr.assignee = "ann";
  return cr;
}

TEST(ChangeRequestJsonTest, TheChangeRequestAlone) {
  // kRequest has no "affected_callers", so this also checks that the missing key reads as an empty
  // list.
  expect_value_on_all_paths("{" + kRequest + "}", open_request());
  const std::string written = compact(open_request());
  // The input gave {} for each version, yet the writer spells out the empty members as null.
  EXPECT_NE(written.find(R"("other_side":{"text":null,)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"(,"affected_callers":[],"assignee":"ann",)"), std::string::npos)
      << written;
  expect_value_on_all_paths(written, open_request());
  // With the key gone, the error comes at the closing brace, so its column is the length of the
  // whole input.
  const std::string no_assignee = replaced("{" + kRequest + "}", R"("assignee":"ann",)", "");
  // The string "open" ends just before the closing brace, which gives the column size() - 1 below.
  const std::string bare_state = replaced("{" + kRequest + "}", R"({"state":"open"})", R"("open")");
  // In the array case the quoted id takes columns 2 to 39 and the bracket is column 40.
  run_paths<ChangeRequest>({
      {no_assignee, at_column("missing field `assignee`", no_assignee.size()),
       "missing field `assignee`"},
      {bare_state,
       at_column(
           "invalid type: string \"open\", expected internally tagged enum ChangeRequestState",
           bare_state.size() - 1),
       "invalid type: string \"open\", expected internally tagged enum ChangeRequestState"},
      {R"(["67e55044-10b1-426f-9247-bb680e5fe0c8"])",
       "invalid length 1, expected struct ChangeRequest with 8 elements at line 1 column 40",
       "invalid length 1, expected struct ChangeRequest with 8 elements"},
  });
}

TEST(ChangeRequestRecordJsonTest, FlattenedChangeRequestAndOwnKeys) {
  // The three trailing empty initializers are resolved_by, resolved_at and resolver. The timestamp
  // 1714564800 is the 2024-05-01T12:00:00Z of the text below.
  const ChangeRequestRecord record{open_request(),
                                   "main",
                                   ChangeRequestOrigin{ChangeRequestOrigin::Revert{kHash}},
                                   base::Timestamp::from_unix(1714564800, 0),
                                   {},
                                   {},
                                   {}};
  const std::string own = R"("workstream":"main","origin":{"kind":"revert","changeset":")" +
                          kHash.to_hex() + R"("},"created_at":"2024-05-01T12:00:00Z")";
  // The record's keys and the request's keys share one object. The unknown "x" must be ignored
  // although the flattened request also looks at the leftover keys.
  const std::string input = "{" + own + "," + kRequest + R"(,"x":1})";
  expect_value_on_all_paths(input, record);
  const std::string written = compact(record);
  // The writer puts the request's keys first and the record's own keys after them, the reverse of
  // the input. Since the text ends right after own, the unset resolution fields are left out and
  // not written as null.
  EXPECT_EQ(written.substr(written.find(R"("state":{"state":"open"})")),
            R"("state":{"state":"open"},)" + own + "}");
  expect_value_on_all_paths(written, record);

  std::string unknown_kind = input;
  // Both quoted words are 8 characters long, so only the kind changes. The changeset stays behind
  // and is ignored by Unknown.
  unknown_kind.replace(unknown_kind.find(R"("revert")"), 8, R"("squash")");
  auto unknown = read_on<ChangeRequestRecord>("buffered", unknown_kind);
  ASSERT_TRUE(unknown.ok()) << unknown.error().to_string();
  EXPECT_EQ(unknown->origin, ChangeRequestOrigin{ChangeRequestOrigin::Unknown{}});
  // For the second case the column is own.size() + 2, counting the two braces. A flattened record
  // has no array form, so a sequence is refused at column 0, before anything is read.
  run_paths<ChangeRequestRecord>({
      // The record's own keys are missed before the change request's.
      {R"({"workstream":"main","created_at":"2024-05-01T12:00:00Z"})",
       "missing field `origin` at line 1 column 57", "missing field `origin`"},
      {"{" + own + "}", at_column("missing field `id`", own.size() + 2), "missing field `id`"},
      {R"(["main"])",
       "invalid type: sequence, expected struct ChangeRequestRecord at line 1 column 0",
       "invalid type: sequence, expected struct ChangeRequestRecord"},
  });
  // Diagnostic text keeps the nesting of the C++ members, with the request inside the record,
  // although the JSON is flat.
  const std::string_view head =
      "ChangeRequestRecord { request: ChangeRequest { id: 67e55044-10b1-426f-9247-bb680e5fe0c8, ";
  EXPECT_EQ(diag(record).substr(0, head.size()), head);
  // A hash is shortened to its first 12 hex digits, and unset fields appear as None here even
  // though the JSON omits them.
  EXPECT_EQ(
      diag(record).substr(diag(record).find("state: Open")),
      "state: Open }, workstream: \"main\", origin: Revert { changeset: Hash(0123456789ab) }, "
      "created_at: 2024-05-01T12:00:00Z, resolved_by: None, resolved_at: None, resolver: None }");
}

TEST(ChangeRequestJsonTest, WritesTheirForms) {
  // An inherit origin writes an absent changeset as null, while reading also accepts the key being
  // left out.
  EXPECT_EQ(compact(ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", std::nullopt}}),
            R"({"kind":"inherit","parent":"main","changeset":null})");
  EXPECT_EQ(compact(ChangeRequestOrigin{ChangeRequestOrigin::Unknown{}}), R"({"kind":"unknown"})");
  EXPECT_EQ(
      compact(ChangeRequestOrigin{ChangeRequestOrigin::Revert{kHash}}),
      R"({"kind":"revert","changeset":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(compact(ChangeRequestState{ChangeRequestState::Open{}}), R"({"state":"open"})");
  // The choice sits beside the tag in the same object, and as a variant without data it is written
  // as a bare string.
  EXPECT_EQ(
      compact(ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::ThisSide{}}}}),
      R"({"state":"resolved","choice":"this_side"})");
  EXPECT_EQ(compact(ResolutionChoice{ResolutionChoice::Edited{"x"}}), R"({"edited":"x"})");
}

TEST(ChangeRequestJsonTest, DiagnosticText) {
  EXPECT_EQ(diag(ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", std::nullopt}}),
            "Inherit { parent: \"main\", changeset: None }");
  EXPECT_EQ(diag(ChangeRequestOrigin{ChangeRequestOrigin::Promotion{"s", kHash}}),
            "Promotion { source: \"s\", changeset: Hash(0123456789ab) }");
  EXPECT_EQ(
      diag(ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::Edited{"main"}}}}),
      "Resolved { choice: Edited(\"main\") }");
  EXPECT_EQ(diag(ChangeRequestState{ChangeRequestState::Resolved{{ResolutionChoice::ThisSide{}}}}),
            "Resolved { choice: ThisSide }");
  EXPECT_EQ(diag(ChangeRequestState{ChangeRequestState::Open{}}), "Open");
  // The alternate form puts each field on its own line, with trailing commas, and opens up Some
  // around the present changeset.
  EXPECT_EQ(diag(ChangeRequestOrigin{ChangeRequestOrigin::Inherit{"main", kHash}}, true),
            "Inherit {\n"
            "    parent: \"main\",\n"
            "    changeset: Some(\n"
            "        Hash(0123456789ab),\n"
            "    ),\n"
            "}");
}

TEST(ChangeRequestJsonTest, RecordWritesEveryKeyAndDefaultsTheCallers) {
  ChangeRequest request;
  request.id = *base::Uuid::parse("01234567-89ab-8def-8123-456789abcdef");
  request.symbol = {"a.rs", "f", SymbolKind::Function};
  request.this_side.text = "fn f() {}";
  request.state = {ChangeRequestState::Open{}};
  // The text of a version with nothing set: null for each single member and an empty list for the
  // decisions.
  const std::string version_none =
      R"({"text":null,"hash":null,"changeset":null,"author":null,"agent":null,"intent":null,)"
      R"("why":null,"decisions":[]})";
  const std::string written = compact(request);
  // For this_side, substr(12) drops the 12 characters of {"text":null, so that the real text can
  // take their place and the remaining members follow. The unset assignee is written as an empty
  // string, not null.
  EXPECT_EQ(written, R"({"id":"01234567-89ab-8def-8123-456789abcdef",)"
                     R"("symbol":{"file":"a.rs","qualified_path":"f","kind":"function"},"base":)" +
                         version_none + R"(,"this_side":{"text":"fn f() {}")" +
                         version_none.substr(12) + R"(,"other_side":)" + version_none +
                         R"(,"affected_callers":[],"assignee":"","state":{"state":"open"}})");
  expect_value_on_all_paths(written, request);
  std::string without_callers = written;
  // The erased key, its empty list and the comma are 22 characters, which leaves valid JSON that
  // must still read as the same request.
  without_callers.erase(without_callers.find(R"("affected_callers":[],)"), 22);
  expect_value_on_all_paths(without_callers, request);
  // Fields are missed in declaration order, so `symbol` is reported first. The quoted id ends at
  // column 44 and the brace is column 45.
  run_paths<ChangeRequest>({
      {R"({"id":"01234567-89ab-8def-8123-456789abcdef"})",
       "missing field `symbol` at line 1 column 45", "missing field `symbol`"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
