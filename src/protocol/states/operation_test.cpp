/*
 * Pins down the JSON forms and the diagnostic text of operations. An operation is an object with
 * one member, whose key is the variant name and whose value is the body. Reading cases run on the
 * text, on a buffer and on a value tree. A row gives the text outcome first, then the buffered
 * one, and a fourth string where the value tree differs. Later tests compare the values read,
 * check that written forms read back to the same operation, and fix the printed text, so a renamed
 * field or a changed default shows up here.
 */
#include "norle/protocol/states/operation.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

using O = Operation;

// The variant names come in a fixed order that is part of the message. The next test reuses this
// text from its 25th character on for another unknown name.
constexpr std::string_view kUnknownRename =
    "unknown variant `Rename`, expected one of `FileCreate`, `FileDelete`, `FileMove`, "
    "`TextEdit`, `ThreadAdd`, `SymbolEdit`, `SymbolAdd`, `SymbolRemove`, `SymbolRename`, "
    "`SymbolMove`, `DecisionAdd`";

// Adds the position that the text reader appends; the other paths give the bare message.
std::string with(std::string_view message, std::string_view where) {
  return std::string(message) + " at line 1 column " + std::string(where);
}

TEST(OperationJsonTest, OneMemberForm) {
  // The words before the name take 16 characters and the quoted name 8, so cutting at 24 leaves
  // the tail that starts with the comma.
  const std::string unknown_lower =
      "unknown variant `fileMove`" + std::string(kUnknownRename.substr(24));
  constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";
  // An unknown name is stamped at the closing quote of the key: column 9 for Rename, column 11 for
  // fileMove. A second member fails at the comma in column 34, before its key is read. A bare
  // variant name has no body, and that error carries no position even on the text path. For a null
  // or string body, the text reader names Operation::FileMove or Operation::FileDelete, while the
  // other paths say just "struct variant".
  run_paths<Operation>({
      {R"({"FileMove":{"from":"a.py","to":"b.py"}})", "ok", "ok"},
      {R"({"Rename":{}})", with(kUnknownRename, "9"), kUnknownRename},
      {R"({"fileMove":{"from":"a.py","to":"b.py"}})", with(unknown_lower, "11"), unknown_lower},
      {R"("FileMove")", "invalid type: unit variant, expected struct variant",
       "invalid type: unit variant, expected struct variant"},
      {"{}", "expected value at line 1 column 2", kSingleKey},
      {R"({"FileMove":{"from":"a","to":"b"},"FileDelete":{"path":"a"}})",
       "expected value at line 1 column 34", kSingleKey},
      {"[]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {"7", "expected value at line 1 column 1",
       "invalid type: integer `7`, expected string or map"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {R"({"FileMove":null})",
       "invalid type: null, expected struct variant Operation::FileMove at line 1 column 16",
       "invalid type: null, expected struct variant"},
      {R"({"FileDelete":"a.py"})",
       "invalid type: string \"a.py\", expected struct variant Operation::FileDelete at line 1 "
       "column 20",
       "invalid type: string \"a.py\", expected struct variant"},
  });
}

// With several fields absent, the one reported comes first in the variant's own order:
// SymbolRename with just new_text lacks base_hash and new_name too, but the error names id. Keys
// are case-sensitive, so From does not count as from. Unknown keys are skipped whatever their
// value, and may even repeat, as note does.
TEST(OperationJsonTest, ObjectBodies) {
  // An absent field and a null field are different things: content may be left out but not be
  // null, while blob accepts both. A wrong scalar is stamped at its last character, such as column
  // 23 for the 5, but a sequence is stamped at the column before its bracket, 22. The broken word
  // nul is a syntax error met while the input is still text, so its position remains on the later
  // paths as well. In the multi-line body the position counts real lines and points at the inner
  // brace.
  run_paths<Operation>({
      {R"({"FileMove":{"from":"a"}})", "missing field `to` at line 1 column 24",
       "missing field `to`"},
      {"{\"FileMove\":{\n\"from\":\"a\"\n\n  }\n}", "missing field `to` at line 4 column 3",
       "missing field `to`"},
      {R"({"FileMove":{"From":"a","to":"b"}})", "missing field `from` at line 1 column 33",
       "missing field `from`"},
      // The value tree keeps the last of a repeated key.
      {R"({"FileMove":{"from":"a","from":"b","to":"c"}})",
       "duplicate field `from` at line 1 column 30", "duplicate field `from`", "ok"},
      {R"({"FileMove":{"note":[1,{}],"to":"b.py","from":"a.py","note":null}})", "ok", "ok"},
      {R"({"FileCreate":{"path":"a","content":null}})",
       "invalid type: null, expected a string at line 1 column 40",
       "invalid type: null, expected a string"},
      {R"({"FileCreate":{"path":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 23",
       "invalid type: integer `5`, expected a string"},
      {R"({"FileCreate":{"path":["a"]}})",
       "invalid type: sequence, expected a string at line 1 column 22",
       "invalid type: sequence, expected a string"},
      {R"({"FileCreate":{"path":"a.txt","blob":null}})", "ok", "ok"},
      {R"({"FileDelete":{"path":"a","base_hash":"abc"}})",
       "hash must be 64 hex characters, got 3 at line 1 column 44",
       "hash must be 64 hex characters, got 3"},
      {R"({"FileDelete":{"path":"a","base_hash":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 39",
       "invalid type: integer `5`, expected a string"},
      {R"({"FileDelete":{"path":"a","base_hash":nul}})", "expected ident at line 1 column 42",
       "expected ident at line 1 column 42"},
      {R"({"TextEdit":{"path":"a","start_line":-1}})",
       "invalid value: integer `-1`, expected usize at line 1 column 39",
       "invalid value: integer `-1`, expected usize"},
      {R"({"TextEdit":{"path":"a","start_line":1.5}})",
       "invalid type: floating point `1.5`, expected usize at line 1 column 40",
       "invalid type: floating point `1.5`, expected usize"},
      {R"({"TextEdit":{"path":"a","start_line":1,"end_col":1,"content":""}})",
       "missing field `start_col` at line 1 column 64", "missing field `start_col`"},
      {R"({"SymbolRename":{"new_text":"x"}})", "missing field `id` at line 1 column 32",
       "missing field `id`"},
      // Two bad hashes: the text and the buffer meet seen_hash first, the
      // value tree meets base_hash first (its keys are in byte order).
      {R"({"SymbolEdit":{"seen_hash":"x","base_hash":"yy","new_text":"n"}})",
       "hash must be 64 hex characters, got 1 at line 1 column 30",
       "hash must be 64 hex characters, got 1", "hash must be 64 hex characters, got 2"},
      {R"({"SymbolRemove":{"id":["a","f","file"],"base_hash":null}})",
       "invalid type: null, expected a string at line 1 column 55",
       "invalid type: null, expected a string"},
      {R"({"DecisionAdd":{}})", "missing field `decision` at line 1 column 17",
       "missing field `decision`"},
      {R"({"DecisionAdd":{"decision":"x"}})",
       "invalid type: string \"x\", expected struct DecisionRecord at line 1 column 30",
       "invalid type: string \"x\", expected struct DecisionRecord"},
      {R"({"DecisionAdd":{"decision":{"id":"x","why":"w","alternatives":null}}})",
       "invalid type: null, expected a sequence at line 1 column 66",
       "invalid type: null, expected a sequence"},
  });
}

// A body may also be an array with the fields in order, on the text and buffered paths. The value
// tree refuses that form for all the rows here, even for those the other two accept.
TEST(OperationJsonTest, ArrayBodies) {
  // Expected on the value tree for each row, since the refusal comes before length or elements
  // matter.
  constexpr std::string_view kSeq = "invalid type: sequence, expected struct variant";
  // The reported length is the index of the first absent element that has no default. SymbolAdd
  // may lack its parent, so both an empty array and a lone null give 1, the place of file; with
  // file present, after may be absent too and text gives 3. TextEdit wants all 8 elements here,
  // although its last two may be null. Surplus elements are trailing characters to the text
  // reader, which stops at the third string in column 22, while the buffered path counts them all
  // and reports 3.
  run_paths<Operation>({
      {R"({"FileMove":["a.py","b.py"]})", "ok", "ok", kSeq},
      {R"({"FileMove":[]})",
       "invalid length 0, expected struct variant Operation::FileMove with 2 elements at line 1 "
       "column 14",
       "invalid length 0, expected struct variant Operation::FileMove with 2 elements", kSeq},
      {R"({"FileMove":["a"]})",
       "invalid length 1, expected struct variant Operation::FileMove with 2 elements at line 1 "
       "column 17",
       "invalid length 1, expected struct variant Operation::FileMove with 2 elements", kSeq},
      {R"({"FileMove":["a","b","c"]})", "trailing characters at line 1 column 22",
       "invalid length 3, expected 2 elements in sequence", kSeq},
      {R"({"FileMove":["a",null]})", "invalid type: null, expected a string at line 1 column 21",
       "invalid type: null, expected a string", kSeq},
      {R"({"FileDelete":["a","abc"]})", "hash must be 64 hex characters, got 3 at line 1 column 25",
       "hash must be 64 hex characters, got 3", kSeq},
      {R"({"FileCreate":["a.txt"]})", "ok", "ok", kSeq},
      {R"({"SymbolAdd":[]})",
       "invalid length 1, expected struct variant Operation::SymbolAdd with 5 elements at line 1 "
       "column 15",
       "invalid length 1, expected struct variant Operation::SymbolAdd with 5 elements", kSeq},
      {R"({"SymbolAdd":[null]})",
       "invalid length 1, expected struct variant Operation::SymbolAdd with 5 elements at line 1 "
       "column 19",
       "invalid length 1, expected struct variant Operation::SymbolAdd with 5 elements", kSeq},
      {R"({"SymbolAdd":[null,"a.py"]})",
       "invalid length 3, expected struct variant Operation::SymbolAdd with 5 elements at line 1 "
       "column 26",
       "invalid length 3, expected struct variant Operation::SymbolAdd with 5 elements", kSeq},
      {R"({"SymbolAdd":["a.py"]})",
       "invalid type: string \"a.py\", expected struct SymbolId at line 1 column 20",
       "invalid type: string \"a.py\", expected struct SymbolId", kSeq},
      {R"({"TextEdit":["a",1,2,3,4,"x"]})",
       "invalid length 6, expected struct variant Operation::TextEdit with 8 elements at line 1 "
       "column 29",
       "invalid length 6, expected struct variant Operation::TextEdit with 8 elements", kSeq},
      {R"({"TextEdit":["a",1,2,3,4,"x",null]})",
       "invalid length 7, expected struct variant Operation::TextEdit with 8 elements at line 1 "
       "column 34",
       "invalid length 7, expected struct variant Operation::TextEdit with 8 elements", kSeq},
      {R"({"TextEdit":["a",1,2,3,4,"x",null,null]})", "ok", "ok", kSeq},
      {R"({"DecisionAdd":[]})",
       "invalid length 0, expected struct variant Operation::DecisionAdd with 1 element at line 1 "
       "column 17",
       "invalid length 0, expected struct variant Operation::DecisionAdd with 1 element", kSeq},
      {R"({"DecisionAdd":[["D","t","w"],1]})", "trailing characters at line 1 column 31",
       "invalid length 2, expected 1 element in sequence", kSeq},
  });
}

// An accepted row above shows that reading works, not what it yields; here the value itself is
// compared on the three paths.
TEST(OperationJsonTest, DefaultsAndTheirReadings) {
  const SymbolId f{"a.py", "f", SymbolKind::Function};
  // The keys come in reverse order with an unknown one in front, and the result is still a plain
  // move from a.py to b.py.
  expect_value_on_all_paths(R"({"FileMove":{"note":[1,{}],"to":"b.py","from":"a.py"}})",
                            O{O::FileMove{"a.py", "b.py"}});
  // Content that is absent reads as an empty string, and the two hashes as unset.
  expect_value_on_all_paths(R"({"FileCreate":{"path":"a.txt"}})",
                            O{O::FileCreate{"a.txt", "", {}, {}}});
  Hash aa;
  aa.bytes.fill(0xAA);  // read from upper-case digits
  expect_value_on_all_paths(
      R"({"FileCreate":{"path":"a","blob":")" + std::string(64, 'A') + R"("}})",
      O{O::FileCreate{"a", "", aa, {}}});
  // parent, after and the last field are absent and read as unset, while file and text are given.
  expect_value_on_all_paths(R"({"SymbolAdd":{"text":"def g(): pass","file":"a.py"}})",
                            O{O::SymbolAdd{{}, "a.py", {}, "def g(): pass", {}}});
  // The end column is the largest unsigned 64-bit number, 2 to the 64th minus 1, so this needs a
  // 64-bit size_t and a reader that does not go through a signed or floating type. hash and tag
  // may be absent in an object, unlike in an array.
  expect_value_on_all_paths(
      R"({"TextEdit":{"path":"t","start_line":1,"start_col":2,"end_line":3,"end_col":18446744073709551615,"content":"x"}})",
      O{O::TextEdit{"t", 1, 2, 3, 18446744073709551615u, "x", {}, {}}});
  // The record accepts an empty title, ignores the unknown status key, and takes null for
  // supersedes. The absent lists read as empty, and an anchor may be written as an array of file,
  // path and kind.
  expect_value_on_all_paths(
      R"({"DecisionAdd":{"decision":{"id":"D","title":"","why":"w","status":"x","supersedes":null,"anchors":[["a.py","f","function"]]}}})",
      O{O::DecisionAdd{DecisionRecord{"D", "", "w", {}, {}, {}, {f}}}});
}

// Whether an unset field is dropped or written as null depends on the variant. FileCreate and
// FileDelete drop theirs, TextEdit writes null for hash and tag, and SymbolAdd and SymbolMove
// write null for parent and after.
TEST(OperationJsonTest, WrittenForms) {
  const SymbolId f{"a.py", "f", SymbolKind::Function};
  Hash h;
  // Each byte gives the digits 22, so the hash is written as the 64 twos in hx.
  h.bytes.fill(0x22);
  const std::string hx(64, '2');
  // The two SymbolEdit rows differ in new_footer alone: an empty footer is written and an unset
  // one is dropped, so the difference between them survives the trip. The record in DecisionAdd
  // writes its empty lists and its null. Insert new rows after the second one, because the check
  // at the end uses it by index.
  const struct {
    Operation op;
    std::string compact;
  } cases[] = {
      {O{O::FileCreate{"a", "", {}, {}}}, R"({"FileCreate":{"path":"a"}})"},
      {O{O::FileCreate{"a", "x", h, h}}, R"({"FileCreate":{"path":"a","content":"x","blob":")" +
                                             hx + R"(","seen_hash":")" + hx + R"("}})"},
      {O{O::FileDelete{"a", {}}}, R"({"FileDelete":{"path":"a"}})"},
      {O{O::TextEdit{"t", 0, 0, 0, 0, "", {}, {}}},
       R"({"TextEdit":{"path":"t","start_line":0,"start_col":0,"end_line":0,"end_col":0,"content":"","hash":null,"tag":null}})"},
      {O{O::SymbolEdit{f, h, "n", "", {}}},
       R"({"SymbolEdit":{"id":{"file":"a.py","qualified_path":"f","kind":"function"},"base_hash":")" +
           hx + R"(","new_text":"n","new_footer":""}})"},
      {O{O::SymbolEdit{f, h, "n", {}, {}}},
       R"({"SymbolEdit":{"id":{"file":"a.py","qualified_path":"f","kind":"function"},"base_hash":")" +
           hx + R"(","new_text":"n"}})"},
      {O{O::SymbolAdd{{}, "a.py", {}, "t", {}}},
       R"({"SymbolAdd":{"parent":null,"file":"a.py","after":null,"text":"t"}})"},
      {O{O::SymbolMove{f, h, "b.py", {}}},
       R"({"SymbolMove":{"id":{"file":"a.py","qualified_path":"f","kind":"function"},"base_hash":")" +
           hx + R"(","to_file":"b.py","after":null}})"},
      {O{O::DecisionAdd{DecisionRecord{"D-1a2b", "Use one lock", "Simpler", {}, {}, {}, {}}}},
       R"({"DecisionAdd":{"decision":{"id":"D-1a2b","title":"Use one lock","why":"Simpler","alternatives":[],"constraints":[],"supersedes":null,"anchors":[]}}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact(c.op), c.compact);
    // Reading the expected text back proves that the dropped fields return to the same values as
    // before.
    auto back = json::from_text<Operation>(c.compact);
    ASSERT_TRUE(back.ok()) << c.compact << ": " << back.error().to_string();
    EXPECT_EQ(*back, c.op) << c.compact;
  }
  // The value form orders the fields by key.
  std::string from_value;
  // The direct writer puts path first, in field order. Going through a value tree sorts the keys
  // instead: blob, content, path, seen_hash.
  json::write_compact(json::to_value(cases[1].op), from_value);
  // Same fields and values as the second row of the table, in another order.
  EXPECT_EQ(from_value, R"({"FileCreate":{"blob":")" + hx +
                            R"(","content":"x","path":"a","seen_hash":")" + hx + R"("}})");
}

TEST(OperationJsonTest, DiagnosticText) {
  // Diagnostics print each field, including the empty content and the unset hashes that the JSON
  // form drops.
  EXPECT_EQ(diag(O{O::FileCreate{"a", "", {}, {}}}),
            "FileCreate { path: \"a\", content: \"\", blob: None, seen_hash: None }");
  Hash h;
  // With each byte at 1 the printed hash reads 010101010101: six bytes, as 12 digits, out of the
  // 32.
  h.bytes.fill(0x01);
  // The kind appears here under its debug name, Method, and not under the lower-case name used in
  // JSON.
  EXPECT_EQ(diag(O{O::SymbolRemove{SymbolId{"a.py", "f", SymbolKind::Method}, h, {}}}),
            "SymbolRemove { id: SymbolId { file: \"a.py\", qualified_path: \"f\", kind: Method }, "
            "base_hash: Hash(010101010101), seen_hash: None }");
  // The record is printed in full inside the operation, with its strings quoted and its empty
  // lists shown as brackets.
  EXPECT_EQ(diag(O{O::DecisionAdd{DecisionRecord{"D", "t", "w", {"x"}, {}, {}, {}}}}),
            "DecisionAdd { decision: DecisionRecord { id: \"D\", title: \"t\", why: \"w\", "
            "alternatives: [\"x\"], constraints: [], supersedes: None, anchors: [] } }");
}

}  // namespace
}  // namespace norle::protocol::testing
