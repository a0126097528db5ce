/*
 * Pins down how file states, their status names and their withheld marks are read from JSON,
 * written to it and printed for diagnostics. A row given to run_paths holds an input, the outcome
 * on the text reader, and the outcome when the input was parsed or buffered first. The text
 * outcome carries a line and column, while the second mostly repeats the message without them.
 * Accepted inputs are also compared by value through expect_value_on_all_paths. Written states are
 * read back, so reader and writer have to change together.
 */
#include "norle/protocol/states/file_state_json.h"

#include <gtest/gtest.h>

#include <string>

#include "json_test_paths.h"
#include "norle/protocol/values/text_escape.h"

namespace norle::protocol::testing {
namespace {

// Valid in length and digits, so a row built with it fails for the reason it names and not because
// of the hash. Its 64 characters also enter the column numbers below.
const std::string kHashText(64, 'a');
// The tail shared by the unknown-variant messages, with the names in the same order as the table
// in the next test.
constexpr std::string_view kStatuses =
    "one of `parsed`, `parsed_with_errors`, `opaque`, `unparseable`, `binary`";

// The wire name and the debug name are not interchangeable: "Parsed" is what diagnostics print,
// but the reader refuses it.
TEST(FileStatusJsonTest, NamesAndReading) {
  struct Case {
    FileStatus status;
    std::string_view wire, debug;
  };
  const Case cases[] = {
      {FileStatus::Parsed, "parsed", "Parsed"},
      {FileStatus::ParsedWithErrors, "parsed_with_errors", "ParsedWithErrors"},
      {FileStatus::Opaque, "opaque", "Opaque"},
      {FileStatus::Unparseable, "unparseable", "Unparseable"},
      {FileStatus::Binary, "binary", "Binary"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name(c.status), c.wire);
    EXPECT_EQ(debug_name(c.status), c.debug);
    EXPECT_EQ(diag(c.status), c.debug);
    EXPECT_EQ(compact(c.status), "\"" + std::string(c.wire) + "\"");
  }
  const std::string unknown = "unknown variant `Parsed`, expected " + std::string(kStatuses);
  // A one-member object with a null payload reads like the bare string. With a second member, the
  // text reader stops at the comma in column 15, where it needs the closing brace, while the
  // buffered form sees a map with too many keys.
  run_paths<FileStatus>({
      {R"({"binary":null})", "ok", "ok"},
      {R"("Parsed")", unknown + " at line 1 column 8", unknown},
      {R"({"binary":null,"opaque":null})", "expected value at line 1 column 15",
       "invalid value: map, expected map with a single key"},
  });
  expect_value_on_all_paths(R"({"binary":null})", FileStatus::Binary);
}

TEST(FileStateJsonTest, ReadingErrorsOnEachPath) {
  // The mark ends right after its hash. The inner closing brace is at column 115: 49 characters up
  // to the opening quote, 64 digits, a quote and the brace.
  const std::string withheld_no_purge =
      R"({"path":"a.rs","segments":[],"withheld":{"hash":")" + kHashText + R"("}})";
  // path and segments are required. status, blob and withheld may be absent, and the last two may
  // also be null, which status may not. For an array the reported length is the index of the first
  // absent element that has no default, so one element and two elements both give 2, the place of
  // segments. A missing field is stamped at the closing brace of its object.
  run_paths<FileState>({
      {R"({"path":"a.rs","segments":[]})", "ok", "ok"},
      {R"({"path":"a.rs","segments":[],"blob":null,"withheld":null})", "ok", "ok"},
      {R"({"path":"a.rs"})", "missing field `segments` at line 1 column 15",
       "missing field `segments`"},
      {R"({"withheld":{"hash":")" + kHashText + R"(","purge":")" + std::string(kUuidText) +
           R"("},"path":"a"})",
       "missing field `segments` at line 1 column 146", "missing field `segments`"},
      {R"({"segments":[]})", "missing field `path` at line 1 column 15", "missing field `path`"},
      {R"(["a.rs"])",
       "invalid length 2, expected struct FileState with 5 elements at line 1 column 8",
       "invalid length 2, expected struct FileState with 5 elements"},
      {R"(["a.rs","binary"])",
       "invalid length 2, expected struct FileState with 5 elements at line 1 column 17",
       "invalid length 2, expected struct FileState with 5 elements"},
      {R"({"path":"a.rs","status":null,"segments":[]})", "expected value at line 1 column 25",
       "invalid type: null, expected string or map"},
      {R"({"path":"a.rs","status":"Parsed","segments":[]})",
       "unknown variant `Parsed`, expected " + std::string(kStatuses) + " at line 1 column 32",
       "unknown variant `Parsed`, expected " + std::string(kStatuses)},
      {R"({"path":"a.rs","segments":null})",
       "invalid type: null, expected a sequence at line 1 column 30",
       "invalid type: null, expected a sequence"},
      // The segment is the one that fails; its error is stamped at its own '}'.
      {R"({"path":"a.rs","segments":[{"kind":"symbol"}]})",
       "missing field `text` at line 1 column 44", "missing field `text`"},
      {withheld_no_purge, "missing field `purge` at line 1 column 115", "missing field `purge`"},
      {R"({"path":"a.rs","segments":[],"blob":"xyz"})",
       "hash must be 64 hex characters, got 3 at line 1 column 42",
       "hash must be 64 hex characters, got 3"},
  });
}

TEST(FileStateJsonTest, NestingLimitBoundsTheSegmentTree) {
  // A file state takes two levels, and each segment two more: a chain of 63
  // segments fits; an empty children list on the 63rd is the 128th level.
  auto chain = [](int depth, std::string_view innermost) {
    // Each round opens one segment and, except in the last round, its children array. At depth 63
    // that makes 2 levels for the file, 63 objects and 62 arrays, 127 in all.
    std::string s;
    for (int i = 0; i < depth; ++i)
      s += R"({"kind":"symbol","text":"","body_hash":")" + kHashText + "\"" +
           (i + 1 < depth ? R"(,"children":[)" : "");
    s += innermost;
    // This closes the innermost segment. Each of the depth - 1 segments around it needs its array
    // closed before its own brace.
    s += '}';
    for (int i = 1; i < depth; ++i) s += "]}";
    return R"({"path":"a","segments":[)" + s + "]}";
  };
  EXPECT_EQ(outcome_on<FileState>("text", chain(63, "")), "ok");
  const std::string deep = chain(63, R"(,"children":[])");
  // The outer arrays open with a segment, so the first "[]" is the innermost one. find counts from
  // 0 and columns from 1, which makes this the column of its opening bracket.
  const std::size_t column = deep.find("[]") + 1;
  const std::string limit = "recursion limit exceeded at line 1 column " + std::to_string(column);
  EXPECT_EQ(outcome_on<FileState>("text", deep), limit);
  // Unlike the field errors above, the limit error keeps its position on the buffered path too.
  EXPECT_EQ(outcome_on<FileState>("buffered", deep), limit);
}

TEST(FileStateJsonTest, WritesAndReadsBack) {
  FileState text_file;
  text_file.path = "src/a.rs";
  // status and segments are written even at their defaults, while an unset blob or withheld mark
  // leaves no key.
  EXPECT_EQ(compact(text_file), R"({"path":"src/a.rs","status":"parsed","segments":[]})");
  // The input has no status and the keys in another order, and still gives the same value.
  expect_value_on_all_paths(R"({"segments":[],"path":"src/a.rs"})", text_file);

  FileState purged;
  purged.path = "bin/x";
  purged.status = FileStatus::Binary;
  // Differs from the withheld hash, so a mix-up of the two fields would show in the written text.
  purged.blob = *Hash::from_hex(std::string(64, 'b'));
  purged.withheld = Withheld{*Hash::from_hex(kHashText), *base::Uuid::parse(kUuidText)};
  const std::string written = compact(purged);
  EXPECT_EQ(written, R"({"path":"bin/x","status":"binary","segments":[],"blob":")" +
                         std::string(64, 'b') + R"(","withheld":{"hash":")" + kHashText +
                         R"(","purge":")" + std::string(kUuidText) + R"("}})");
  expect_value_on_all_paths(written, purged);
  std::string pretty;
  json::to_pretty(purged, pretty);
  auto back = json::from_bytes<FileState>(pretty);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, purged);
}

// What file_state_json writes reads back; a text that is not UTF-8, which
// the readers refuse, is refused in writing instead.
TEST(FileStateJsonTest, CheckedWriterRefusesTextThatIsNotUtf8) {
  // Valid non-ASCII text in the path, the symbol name and the body, to show that the checked
  // writer objects to broken encoding and not to high bytes as such.
  FileState good;
  good.path = "src/é.rs";
  good.segments.push_back(Segment::new_leaf(SegmentKind::Symbol,
                                            SymbolId{good.path, "ü", SymbolKind::Function},
                                            "fn ü() {}\n", std::nullopt));
  auto written = file_state_json(good);
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(*written, compact(good));
  EXPECT_EQ(outcome_on<FileState>("text", *written), "ok");

  // 0xC3 opens a two-byte sequence, and the bracket after it is not a continuation byte.
  const std::string bad = "x\xC3(";
  // Three copies, each with the bad string in one place: the path, a segment's text, and a
  // symbol's qualified path.
  std::vector<FileState> refused(3, good);
  refused[0].path = bad;
  refused[1].segments[0].text = bad;
  refused[2].segments[0].id->qualified_path = bad;
  for (const FileState& file : refused) {
    auto result = file_state_json(file);
    ASSERT_FALSE(result.ok());
    // The message names the file wherever the bad text sits. The path is escaped because it can be
    // the bad text itself.
    EXPECT_EQ(result.error().to_string(),
              "file '" + escaped(file.path) + "' holds text that is not UTF-8");
    // The unchecked writer lets the same state through, and the reader then refuses what it wrote.
    EXPECT_NE(outcome_on<FileState>("text", compact(file)), "ok");
  }
}

TEST(FileStateJsonTest, PrintsEveryField) {
  FileState f;
  f.path = "a.rs";
  f.status = FileStatus::ParsedWithErrors;
  f.withheld = Withheld{*Hash::from_hex(kHashText), *base::Uuid::parse(kUuidText)};
  // The unset blob appears as None here, though JSON drops it, and a hash is cut to its first 12
  // digits.
  EXPECT_EQ(diag(f),
            "FileState { path: \"a.rs\", status: ParsedWithErrors, segments: [], blob: None, "
            "withheld: Some(Withheld { hash: Hash(aaaaaaaaaaaa), purge: " +
                std::string(kUuidText) + " }) }");
  EXPECT_EQ(diag(f, true),
            "FileState {\n"
            "    path: \"a.rs\",\n"
            "    status: ParsedWithErrors,\n"
            "    segments: [],\n"
            "    blob: None,\n"
            "    withheld: Some(\n"
            "        Withheld {\n"
            "            hash: Hash(aaaaaaaaaaaa),\n"
            "            purge: " +
                std::string(kUuidText) +
                ",\n"
                "        },\n"
                "    ),\n"
                "}");
}

TEST(WithheldJsonTest, ReadingErrorsOnEachPath) {
  // Key order is free, both fields are required, and hash is the one reported when both are
  // absent. The one-element array ends at column 68: two characters, 64 digits and two more.
  run_paths<Withheld>({
      {R"({"purge":")" + std::string(kUuidText) + R"(","hash":")" + kHashText + R"("})", "ok",
       "ok"},
      {"{}", "missing field `hash` at line 1 column 2", "missing field `hash`"},
      {R"([")" + kHashText + R"("])",
       "invalid length 1, expected struct Withheld with 2 elements at line 1 column 68",
       "invalid length 1, expected struct Withheld with 2 elements"},
      {R"({"hash":")" + kHashText + R"(","purge":"0"})",
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 1 at line "
       "1 "
       "column 86",
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 1"},
      {R"({"hash":")" + kHashText + R"(","purge":null})",
       "invalid type: null, expected a UUID string at line 1 column 87",
       "invalid type: null, expected a UUID string"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
