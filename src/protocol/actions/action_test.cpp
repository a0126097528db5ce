// History actions: the tag table and its catch-all, the tag step on a
// buffered action, each family's fields, short and long array forms, and
// the members left out when written.
#include "norle/protocol/actions/action.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "request_test_support.h"

namespace norle::protocol::testing {
// Named: its using-directive must not reach the files compiled with this
// one in a batch.
namespace action_test {

using namespace actions;

// Must describe the same symbol as kSymbol below: the tests put this text into the input and
// compare the result with that value.
constexpr std::string_view kSymbolJson =
    R"({"file":"a.rs","qualified_path":"f","kind":"function"})";
const SymbolId kSymbol{"a.rs", "f", SymbolKind::Function};

// `json` with '$' replaced by the symbol id, then through filled().
std::string with_symbol(std::string_view json) {
  // The symbol goes in first and filled() sees the finished text, so '#' and '@' still stand for
  // the hash and the UUID. Every '$' is replaced wherever it occurs, inside a string as well, so a
  // test input can't use the character for itself.
  std::string out;
  for (char c : json) {
    if (c == '$')
      out += kSymbolJson;
    else
      out.push_back(c);
  }
  return filled(out);
}

// The value form's refusal of an array with `n` elements after the tag
// that is too long.
std::string too_long(int n) {
  // Unlike the message for the other paths, this one doesn't give the length that was expected. In
  // the tables below it is the last text of a row, which holds the value form's outcome where that
  // differs.
  return "invalid length " + std::to_string(n) + ", expected fewer elements in array";
}

// Gives "ok" or the error text for the buffered path alone. Tags given by position need it, and it
// also suits inputs whose error on the text path would have a different wording.
std::string buffered(std::string_view input) {
  return outcome_on<Action>("buffered", with_symbol(input));
}

TEST(ActionTagTest, EachTagIsTheSnakeCaseOfItsVariantsNameAndUnknownIsLast) {
  const auto& desc = json::description<Action>;
  // 35 named variants and the catch-all make 36, so the catch-all's index is 35. The order counts
  // as well as the names, because a buffered action may give a position: a variant inserted in the
  // middle would change the meaning of each later number.
  ASSERT_EQ(desc.count, 36u);
  EXPECT_EQ(checked_tags<Action>(),
            "`claim`, `release`, `lease_expired`, `norled`, `rejected`, `stitch_submitted`, "
            "`suggestion_created`, `suggestion_accepted`, `suggestion_rejected`, "
            "`suggestion_stale`, `change_request_opened`, `resolution_point_opened`, "
            "`resolution_point_resolved`, `resolution_point_closed`, `change_request_resolved`, "
            "`workstream_created`, `workstream_settings_changed`, `promoted`, `integrated`, "
            "`reverted`, `undo`, `workstream_archived`, `workstream_restored`, `tag_created`, "
            "`tag_deleted`, `workstream_protection_changed`, `attestation_added`, "
            "`attestation_key_added`, `attestation_key_revoked`, `blob_purge_requested`, "
            "`blob_purged`, `blob_purge_cancelled`, `content_purge_requested`, "
            "`content_purged`, `content_purge_cancelled`, `unknown`");
  EXPECT_EQ(desc.catch_all_index, 35);
}

TEST(ActionTagTest, UnknownTagsReadAsUnknownAndAreWrittenAsUnknown) {
  // Tags are compared with their case, so "Claim" is as unknown as a tag from the future, and its
  // otherwise valid members are dropped. Nothing of the input survives: writing the value back
  // gives the plain "unknown" tag.
  for (std::string_view input : {
           R"({"type":"Claim","scope":"s","targets":[],"lease_secs":1,"ephemeral":true})",
           R"({"scope":null,"type":"future_action","type2":[1,{}]})",
           R"({"type":"unknown"})",
           R"(["future_action"])",
       }) {
    expect_reads(input, Action{Unknown{}});
  }
  expect_round_trip(Action{Unknown{}}, R"({"type":"unknown"})");
  // An object may carry any extra members under an unknown tag, but an array may not carry
  // elements after it, because the unknown variant has a length of 0.
  expect_refusals<Action>({
      {R"(["future_action",1])", "invalid length 1, expected 0 elements in sequence"},
  });
}

// A buffered action (the only kind the system reads) may name its variant
// by position.
TEST(ActionTagTest, PositionsSelectVariantsAndThirtyFiveOrMoreIsUnknown) {
  const std::string norled_body =
      R"("workstream":"w","changeset":#,"kind":"stitch","author":"a","head_before":#,"head_after":#,"symbols":[])";
  const Action norled{Norled{"w", kHash, NorleKind::Stitch, "a", kHash, kHash, {}, {}}};
  // Counting from 0, claim is 0, release 1, lease_expired 2 and norled 3, so both tags must give
  // the same value.
  for (std::string_view tag : {R"("norled")", "3"}) {
    auto r = json::from_content<Action>(
        *json::parse_content(filled("{\"type\":" + std::string(tag) + "," + norled_body + "}")));
    ASSERT_TRUE(r.ok()) << tag << ": " << r.error().to_string();
    EXPECT_EQ(*r, norled) << tag;
  }
  // 35 is the catch-all's own position and 1000 lies beyond the table; both are accepted as
  // unknown. Position 20 in the array form is undo, which takes the hash and the effect that
  // follow it.
  EXPECT_EQ(buffered(R"({"type":35})"), "ok");
  EXPECT_EQ(buffered(R"({"type":1000,"x":1})"), "ok");
  EXPECT_EQ(buffered(R"([35])"), "ok");
  EXPECT_EQ(buffered(R"([20,#,"e"])"), "ok");
  // A negative number is refused and not treated as unknown. The error names what was found and
  // says that a variant identifier was expected, for each value here that is neither a string nor
  // a position.
  for (auto [tag, found] : {std::pair{"-1", "integer `-1`"},
                            {"2.5", "floating point `2.5`"},
                            {"null", "null"},
                            {"true", "boolean `true`"},
                            {R"(["claim"])", "sequence"}}) {
    EXPECT_EQ(buffered(std::string(R"({"type":)") + tag + "}"),
              std::string("invalid type: ") + found + ", expected variant identifier")
        << tag;
  }
}

TEST(ActionTagTest, TagStep) {
  // The tag may follow the fields, so what comes before it has to be kept until the variant is
  // known.
  expect_reads(R"({"workstream":"w","type":"workstream_restored"})",
               Action{WorkstreamRestored{"w"}});
  expect_reads(R"(["undo",#,"e"])", Action{Undo{kHash, "e"}});
  // Filled in, the hash is a string of 66 characters with its quotes and covers columns 24 to 89.
  // The second "type" then covers columns 104 to 109, and the error points at its closing quote.
  const std::string twice = filled(R"({"type":"undo","entry":#,"effect":"e","type":"undo"})");
  // The texts of a row are the outcomes on the text path, the buffered path and, where it differs,
  // the value form; only the first carries a position. A missing tag is reported at the closing
  // bracket, column 31 for the row whose two members differ from "type" in case. The value form
  // accepts the repeated tag.
  run_paths<Action>({
      {"{}", at_column("missing field `type`", 2), "missing field `type`"},
      {R"({"Type":"claim","TYPE":"claim"})", at_column("missing field `type`", 31),
       "missing field `type`"},
      {"[]", at_column("missing field `type`", 2), "missing field `type`"},
      {twice, at_column("duplicate field `type`", 109), "duplicate field `type`", "ok"},
  });
  // An action has to be an object or an array. A bare tag is refused even though the string names
  // a real variant.
  for (auto [input, found] :
       {std::pair{R"("claim")", R"(string "claim")"}, {"7", "integer `7`"}, {"null", "null"}}) {
    EXPECT_EQ(buffered(input),
              std::string("invalid type: ") + found + ", expected internally tagged enum Action");
  }
}

TEST(ActionStitchesTest, ClaimsReleasesAndStitches) {
  // An absent scope and a null one read the same, as no scope. The targets have no such freedom
  // and must be given.
  expect_reads(R"({"type":"release","targets":[]})", Action{Release{{}, {}}});
  expect_reads(R"({"type":"release","scope":null,"targets":["t"]})", Action{Release{{}, {"t"}}});
  // Seven elements follow the tag although the variant has eight: the last, the source, may be
  // left out of an array.
  expect_reads(R"(["norled","w",#,"stitch","a",#,#,[]])",
               Action{Norled{"w", kHash, NorleKind::Stitch, "a", kHash, kHash, {}, {}}});
  // An unknown member is skipped together with everything nested in it.
  expect_reads(R"({"type":"rejected","x":{"y":1},"workstream":"w","changeset":#,"reason":"r"})",
               Action{Rejected{"w", kHash, "r"}});
  // A short array is refused at the first element it can't do without. The norled row gives six
  // elements, so it fails at index 6, the symbols, of a full length of 8. A repeated field is
  // refused even when its first value was null, except in the value form.
  expect_refusals<Action>({
      {R"({"type":"claim"})", "missing field `scope`"},
      {R"({"type":"claim","scope":"s","targets":[],"lease_secs":60})", "missing field `ephemeral`"},
      {R"({"type":"claim","scope":"s","targets":[],"ephemeral":true})",
       "missing field `lease_secs`"},
      {R"({"type":"claim","scope":"s","targets":[],"lease_secs":-1,"ephemeral":true})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"claim","scope":"s","targets":[],"lease_secs":"60","ephemeral":true})",
       "invalid type: string \"60\", expected u64"},
      {R"({"type":"release","scope":null,"scope":"s","targets":[]})", "duplicate field `scope`",
       "ok"},
      {R"(["release","s"])", short_array<Action>(1, "Release", 2)},
      {R"(["norled","w",#,"stitch","a",#,#])", short_array<Action>(6, "Norled", 8)},
      {R"(["norled","w",#,"stitch","a",#,#,[],null,1])",
       "invalid length 9, expected 8 elements in sequence", too_long(9)},
      {R"({"type":"norled","workstream":"w","changeset":#,"kind":"stitch","author":"a","symbols":[]})",
       "missing field `head_before`"},
      {R"({"type":"norled","workstream":"w","changeset":#,"kind":"merge","author":"a","head_before":#,"head_after":#,"symbols":[]})",
       "unknown variant `merge`, expected one of `stitch`, `suggestion`, `promotion`, "
       "`inherit`, `resolution`, `revert`"},
      {R"(["stitch_submitted","w",#,"stitch","a",#,"i"])",
       short_array<Action>(6, "StitchSubmitted", 7)},
      {R"({"type":"rejected","workstream":"w","changeset":"0123","reason":"r"})",
       "hash must be 64 hex characters, got 4"},
  });
  // The empty source is written out as null, although a reader may leave it out. Code that drops
  // it when writing would fail here while each reading test still passed.
  expect_round_trip(
      Action{Norled{"w", kHash, NorleKind::Revert, "a", kHash, kHash, {kSymbol}, {}}},
      with_symbol(
          R"({"type":"norled","workstream":"w","changeset":#,"kind":"revert","author":"a","head_before":#,"head_after":#,"symbols":[$],"source":null})"));
  expect_round_trip(Action{Release{{}, {"t"}}},
                    R"({"type":"release","scope":null,"targets":["t"]})");
}

TEST(ActionSuggestionsTest, DefaultedFieldsAndWhatIsLeftOut) {
  // The last three fields can be absent, null or missing from the end of an array, and all of
  // these give the same value. The array form therefore needs no more than the workstream and the
  // suggestion.
  const Action bare{SuggestionAccepted{"w", kUuid, {}, {}, {}}};
  expect_reads(R"({"type":"suggestion_accepted","workstream":"w","suggestion":@})", bare);
  expect_reads(
      R"({"type":"suggestion_accepted","workstream":"w","suggestion":@,"changeset":null,"on_behalf_of":null,"why":null})",
      bare);
  expect_reads(R"(["suggestion_accepted","w",@])", bare);
  // The three empty fields are not written alike: changeset stays as null, while on_behalf_of and
  // why are left out altogether.
  expect_round_trip(
      bare, R"({"type":"suggestion_accepted","workstream":"w","suggestion":@,"changeset":null})");
  expect_round_trip(
      Action{SuggestionRejected{"w", kUuid, "r", {}, {}}},
      R"({"type":"suggestion_rejected","workstream":"w","suggestion":@,"reason":"r"})");
  expect_reads(R"(["suggestion_rejected","w",@,"r"])",
               Action{SuggestionRejected{"w", kUuid, "r", {}, {}}});
  // "Symbols" differs from the real field in case, so it is skipped as unknown. Its number neither
  // clashes with the list nor counts as a repeat.
  EXPECT_EQ(
      outcome_on<Action>(
          "text",
          with_symbol(
              R"({"type":"suggestion_created","Symbols":1,"workstream":"w","suggestion":@,"owner":"o","symbols":[$]})")),
      "ok");
  // The two kinds of short array differ in what can be defaulted: suggestion_accepted fails at
  // index 1 because the suggestion is required, suggestion_stale at index 4 because all five of
  // its fields are. A list that is required doesn't accept null in place of an empty list.
  expect_refusals<Action>({
      {R"(["suggestion_accepted","w"])", short_array<Action>(1, "SuggestionAccepted", 5)},
      {R"(["suggestion_accepted","w",@,null,null,null,1])",
       "invalid length 6, expected 5 elements in sequence", too_long(6)},
      {R"({"type":"suggestion_rejected","workstream":"w","suggestion":@})",
       "missing field `reason`"},
      {R"(["suggestion_rejected","w",@])", short_array<Action>(2, "SuggestionRejected", 5)},
      {R"({"type":"suggestion_rejected","workstream":"w","suggestion":@,"reason":"r","why":null,"why":"y"})",
       "duplicate field `why`", "ok"},
      {R"(["suggestion_stale","w",@,"o","a"])", short_array<Action>(4, "SuggestionStale", 5)},
      {R"({"type":"suggestion_stale"})", "missing field `workstream`"},
      {R"({"type":"suggestion_created","workstream":"w","suggestion":@,"owner":"o"})",
       "missing field `symbols`"},
      {R"({"type":"suggestion_created","workstream":"w","suggestion":@,"owner":"o","symbols":null})",
       "invalid type: null, expected a sequence"},
  });
}

TEST(ActionReviewsTest, ChoicesOptionalHashesAndArrayLengths) {
  // The text stops just before the value of choice, so each check below adds a value and the
  // closing brace.
  const std::string resolved =
      R"({"type":"change_request_resolved","workstream":"w","change_request":@,"symbol":$,"choice":)";
  EXPECT_EQ(buffered(resolved + R"("other_side"})"), "ok");
  EXPECT_EQ(buffered(resolved + R"({"edited":"text"},"changeset":null})"), "ok");
  // The edited choice carries its text, so it must be an object with one member; the bare name is
  // refused. "other_side" carries nothing and is accepted as a bare string.
  EXPECT_EQ(buffered(resolved + R"("edited"})"),
            "invalid type: unit variant, expected newtype variant");
  EXPECT_EQ(buffered(resolved + R"("head"})"),
            "unknown variant `head`, expected one of `this_side`, `other_side`, `edited`");
  const std::string point =
      R"({"type":"resolution_point_resolved","workstream":"w","resolution_point":@,"symbol":$,"choice":)";
  // A choice without content may also be written as an object whose value is null. The two
  // families of choices share only "edited": head and copy belong to resolution points, this_side
  // and other_side to change requests, and neither family accepts the other's.
  EXPECT_EQ(buffered(point + R"({"copy":null}})"), "ok");
  EXPECT_EQ(buffered(point + R"("this_side"})"),
            "unknown variant `this_side`, expected one of `head`, `copy`, `edited`");

  const Action reverted{Reverted{"w", kHash, {}, "why"}};
  expect_reads(R"({"type":"reverted","workstream":"w","changeset":#,"why":"why"})", reverted);
  // The optional hash sits between two required fields, so the array form has to hold its place
  // with null. The object form can simply leave it out.
  expect_reads(R"(["reverted","w",#,null,"why"])", reverted);
  expect_round_trip(
      reverted,
      R"({"type":"reverted","workstream":"w","changeset":#,"revert_changeset":null,"why":"why"})");
  expect_round_trip(
      Action{ChangeRequestResolved{
          "w", kUuid, kSymbol, ResolutionChoice{ResolutionChoice::ThisSide{}}, {}}},
      with_symbol(
          R"({"type":"change_request_resolved","workstream":"w","change_request":@,"symbol":$,"choice":"this_side","changeset":null})"));
  // Here both empty fields at the end are left out when written, unlike revert_changeset above,
  // which is written as null.
  const Action opened{ResolutionPointOpened{"w", kUuid, kSymbol, kUuid, {}, {}}};
  expect_round_trip(
      opened,
      with_symbol(
          R"({"type":"resolution_point_opened","workstream":"w","resolution_point":@,"symbol":$,"suggestion":@})"));
  expect_reads(with_symbol(R"(["resolution_point_opened","w",@,$,@])"), opened);
  // The length reported for a short array is the index of the first required element that is
  // missing, not the number given. ["reverted","w",#] gives two elements, but the optional hash at
  // index 2 is passed over and the error says 3 for the missing why. With the second hash present
  // it is still 3. Elements are matched by position alone: a hash where resolution_point_opened
  // expects a symbol is an error of type and is not moved on to a later field.
  expect_refusals<Action>({
      {with_symbol(R"(["change_request_resolved","w",@,$])"),
       short_array<Action>(3, "ChangeRequestResolved", 5)},
      {with_symbol(R"(["change_request_resolved","w",@,$,"this_side",null,1])"),
       "invalid length 6, expected 5 elements in sequence", too_long(6)},
      {with_symbol(R"(["resolution_point_opened","w",@,$,@,null,null,1])"),
       "invalid length 7, expected 6 elements in sequence", too_long(7)},
      {with_symbol(R"(["resolution_point_opened","w",@,$,@,#])"),
       "invalid type: string \"" + std::string(kHashHex) + "\", expected struct SymbolId"},
      {R"(["reverted","w",#])", short_array<Action>(3, "Reverted", 4)},
      {R"(["reverted","w",#,#])", short_array<Action>(3, "Reverted", 4)},
      {R"(["reverted","w"])", short_array<Action>(1, "Reverted", 4)},
      {R"(["reverted"])", short_array<Action>(0, "Reverted", 4)},
      {R"({"type":"reverted","workstream":"w","changeset":#})", "missing field `why`"},
      {R"({"type":"reverted","workstream":"w","changeset":null,"why":"y"})",
       "invalid type: null, expected a string"},
      {R"({"type":"undo"})", "missing field `entry`"},
      {R"({"type":"undo","Entry":#,"effect":"e"})", "missing field `entry`"},
      {R"({"type":"undo","entry":#})", "missing field `effect`"},
      {R"({"type":"resolution_point_closed","workstream":"w","resolution_point":@})",
       "missing field `symbol`"},
      {with_symbol(
           R"({"type":"resolution_point_opened","workstream":"w","resolution_point":@,"symbol":$,"suggestion":@,"copy":null,"copy":$})"),
       "duplicate field `copy`", "ok"},
      {R"({"type":"change_request_opened","workstream":"w","change_request":"x","symbol":{}})",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
       "followed by [0-9a-fA-F-], found `x` at 1"},
  });
}

TEST(ActionWorkstreamsTest, DefaultsArrayFormsAndTags) {
  // The object form needs only the workstream and the reason. The rest fall back to false, 0 and
  // empty lists, and unlike the optional fields elsewhere they are all written out again.
  const Action archived{WorkstreamArchived{"w", false, 0, {}, {}, {}, "r"}};
  expect_reads(R"({"type":"workstream_archived","workstream":"w","reason":"r"})", archived);
  expect_round_trip(
      archived,
      R"({"type":"workstream_archived","workstream":"w","force":false,"unpromoted":0,"closed_change_requests":[],"closed_suggestions":[],"released_claims":[],"reason":"r"})");
  expect_reads(R"({"type":"workstream_archived","workstream":"w","reason":"r","unpromoted":3})",
               Action{WorkstreamArchived{"w", false, 3, {}, {}, {}, "r"}});
  const Action created{WorkstreamCreated{"w", {}, kHash}};
  expect_reads(R"({"type":"workstream_created","workstream":"w","head":#})", created);
  expect_reads(R"({"type":"workstream_created","workstream":"w","parent":null,"head":#})", created);
  // null keeps the parent's place. Without it the hash would be taken as the parent and the head
  // would be missing at index 2, as the refusals below show.
  expect_reads(R"(["workstream_created","w",null,#])", created);
  expect_reads(R"(["tag_created","t",#])", Action{TagCreated{"t", kHash, {}, {}}});
  expect_reads(R"(["tag_created","t",#,"w"])", Action{TagCreated{"t", kHash, "w", {}}});
  expect_reads(R"(["workstream_protection_changed","w"])",
               Action{WorkstreamProtectionChanged{"w", {}, {}}});
  // An empty list and no list are different values here: before is present and empty, after is
  // absent. Treating them alike would lose that distinction.
  expect_reads(
      R"({"type":"workstream_protection_changed","workstream":"w","before":[],"after":null})",
      Action{WorkstreamProtectionChanged{"w", std::vector<std::string>{}, {}}});
  // "Parent" is skipped because of its case, so its object value is no error for the string field
  // parent.
  expect_reads(R"({"type":"integrated","Parent":{},"workstream":"w","parent":"p","parent_head":#})",
               Action{Integrated{"w", "p", kHash}});
  // An empty why is written as null in this variant, whereas the suggestion variants leave it out.
  // The rule belongs to the field of each variant and not to its name.
  expect_round_trip(Action{TagDeleted{"t", kHash, {}}},
                    R"({"type":"tag_deleted","name":"t","head":#,"why":null})");
  // A default stands in for an absent field and not for null, so "force":null is refused. The
  // reason comes last in the array at index 6, so an archive with two elements is reported as 6 of
  // 7. The shortened hash has lost its first character, which leaves 63.
  expect_refusals<Action>({
      {R"(["workstream_created","w"])", short_array<Action>(1, "WorkstreamCreated", 3)},
      {R"(["workstream_created","w",#])", short_array<Action>(2, "WorkstreamCreated", 3)},
      {R"({"type":"workstream_archived","workstream":"w"})", "missing field `reason`"},
      {R"({"type":"workstream_archived","workstream":"w","force":null,"reason":"r"})",
       "invalid type: null, expected a boolean"},
      {R"({"type":"workstream_archived","workstream":"w","unpromoted":-1,"reason":"r"})",
       "invalid value: integer `-1`, expected u64"},
      {R"(["workstream_archived","w",false,0,[],[],[]])",
       short_array<Action>(6, "WorkstreamArchived", 7)},
      {R"(["workstream_archived","w",true])", short_array<Action>(6, "WorkstreamArchived", 7)},
      {R"(["workstream_archived"])", short_array<Action>(0, "WorkstreamArchived", 7)},
      {R"(["workstream_archived","w",false,0,[],[],[],"r",1])",
       "invalid length 8, expected 7 elements in sequence", too_long(8)},
      {R"(["workstream_protection_changed","w",null,null,1])",
       "invalid length 4, expected 3 elements in sequence", too_long(4)},
      {R"({"type":"workstream_settings_changed","workstream":"w","before":{}})",
       "missing field `after`"},
      {R"({"type":"workstream_settings_changed","workstream":"w","before":{},"before":{},"after":{}})",
       "duplicate field `before`", "ok"},
      {R"({"type":"promoted","from":"a","target_changeset":#})", "missing field `to`"},
      {R"(["tag_created","t"])", short_array<Action>(1, "TagCreated", 4)},
      {R"({"type":"tag_deleted","name":"t"})", "missing field `head`"},
      {R"({"type":"tag_deleted","name":"t","head":")" + std::string(kHashHex.substr(1)) + "\"}",
       "hash must be 64 hex characters, got 63"},
      {R"(["workstream_restored","w","x"])", "invalid length 2, expected 1 element in sequence",
       too_long(2)},
      {R"({"type":"workstream_restored"})", "missing field `workstream`"},
  });
}

TEST(ActionPurgesTest, AttestationsAndPurges) {
  // Without types the list is empty, in the object as in the array; an explicit null is refused
  // further down.
  expect_reads(R"({"type":"attestation_key_added","key_id":"k"})",
               Action{AttestationKeyAdded{"k", {}}});
  expect_reads(R"(["attestation_key_added","k"])", Action{AttestationKeyAdded{"k", {}}});
  std::string upper(kHashHex);
  // The cast to unsigned char is needed because toupper is undefined for a negative char. The
  // uppercase hash must read as a value equal to kHash, so the case of the digits is no part of a
  // hash.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  expect_reads(R"({"type":"attestation_added","head":")" + upper +
                   R"(","attestation_type":"t","key_id":"k"})",
               Action{AttestationAdded{kHash, "t", "k"}});
  // The manifest may be null, absent or missing from the end of the array, and it is left out when
  // written.
  const Action purged{BlobPurged{kUuid, kHash, "u", {}}};
  expect_reads(R"({"type":"blob_purged","purge":@,"blob":#,"requested_by":"u","manifest":null})",
               purged);
  expect_reads(R"(["blob_purged",@,#,"u"])", purged);
  expect_round_trip(purged, R"({"type":"blob_purged","purge":@,"blob":#,"requested_by":"u"})");
  expect_reads(
      R"({"type":"content_purged","purge":@,"requested_by":"u","manifest":#,"files":0,"changesets":2})",
      Action{ContentPurged{kUuid, "u", kHash, 0, 2}});
  // Whole numbers must be written as such: 2.0 is refused as a floating point value even though it
  // has no fraction. The content_purged rows leave out one more field each time, so the error
  // names the first missing one in the order of declaration: manifest, files, then changesets.
  expect_refusals<Action>({
      {R"({"type":"attestation_key_added","key_id":"k","types":null})",
       "invalid type: null, expected a sequence"},
      {R"(["attestation_key_added"])", short_array<Action>(0, "AttestationKeyAdded", 2)},
      {R"(["attestation_key_added","k",[],1])", "invalid length 3, expected 2 elements in sequence",
       too_long(3)},
      {R"(["attestation_key_revoked","k","l"])", "invalid length 2, expected 1 element in sequence",
       too_long(2)},
      {R"(["attestation_key_revoked"])", short_array<Action>(0, "AttestationKeyRevoked", 1)},
      {R"(["attestation_added",#,"t"])", short_array<Action>(2, "AttestationAdded", 3)},
      {R"({"type":"attestation_added","attestation_type":"t"})", "missing field `head`"},
      {R"({"type":"attestation_key_revoked","key_id":"k","key_id":"k"})",
       "duplicate field `key_id`", "ok"},
      {R"({"type":"content_purged","purge":@,"requested_by":"u","files":1,"changesets":1})",
       "missing field `manifest`"},
      {R"({"type":"content_purged","purge":@,"requested_by":"u","manifest":#})",
       "missing field `files`"},
      {R"({"type":"content_purged","purge":@,"requested_by":"u","manifest":#,"files":1})",
       "missing field `changesets`"},
      {R"({"type":"content_purged","purge":@,"requested_by":"u","manifest":#,"files":2.0,"changesets":1})",
       "invalid type: floating point `2.0`, expected u64"},
      {R"(["blob_purged",@,#])", short_array<Action>(2, "BlobPurged", 4)},
      {R"(["blob_purged",@,#,"u",null,1])", "invalid length 5, expected 4 elements in sequence",
       too_long(5)},
      {R"(["content_purge_requested",@,@])", "invalid length 2, expected 1 element in sequence",
       too_long(2)},
      {R"(["content_purge_requested"])", short_array<Action>(0, "ContentPurgeRequested", 1)},
      {R"({"type":"content_purge_cancelled"})", "missing field `purge`"},
      {R"({"type":"blob_purge_cancelled","purge":@,"purge":@,"blob":#})", "duplicate field `purge`",
       "ok"},
      {R"({"type":"blob_purge_requested","purge":@,"Blob":#})", "missing field `blob`"},
  });
}

TEST(ActionTest, DiagnosticText) {
  // A hash is shortened to its first 12 hex digits in this text, while a string is quoted in full.
  // A variant without fields prints its bare name, with no braces.
  EXPECT_EQ(diag(Action{Undo{kHash, "e"}}), "Undo { entry: Hash(0123456789ab), effect: \"e\" }");
  EXPECT_EQ(diag(Action{Unknown{}}), "Unknown");
}

}  // namespace action_test
}  // namespace norle::protocol::testing
