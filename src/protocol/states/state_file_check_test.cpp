/*
 * Drives check_state_file through one table of keys and file states and compares its answer with
 * an exact error text, or with success where the row's text is empty. Small builders make valid
 * segments and file states, and the test body derives broken copies of the whole-file segment
 * before the table is built. The rows fall into three groups: the key and its match with the
 * stored path, files marked as withheld, and the segments and blob that a status allows.
 */
#include "norle/protocol/states/state_file_check.h"

#include <gtest/gtest.h>

#include <string>

namespace norle::protocol {
namespace {

// Parsed and dereferenced without a check before the tests run, so the literal must stay a valid
// hash of 64 hex characters.
const Hash kCheckedBlob =
    *Hash::from_hex("601367ba9b5d8b1fc9183a75ccfada72aa4bcbefa6a52f08ffd40cee8a31b08d");
const base::Uuid kCheckedPurge = *base::Uuid::parse("0b5e3c1a-7d2f-4e8a-9c61-2f4b8d0e6a13");

Segment whole_file(std::string qualified_path = "<file>") {
  // The id's file is not looked at: it need not be the key.
  return Segment::new_leaf(SegmentKind::File,
                           SymbolId{"elsewhere", std::move(qualified_path), SymbolKind::File},
                           "all of it\n", std::nullopt);
}

Segment symbol() {
  return Segment::new_leaf(SegmentKind::Symbol, SymbolId{"a", "f", SymbolKind::Function},
                           "fn f() {}\n", std::nullopt);
}

FileState file(std::string path, FileStatus status, std::vector<Segment> segments = {},
               std::optional<Hash> blob = std::nullopt) {
  return FileState{std::move(path), status, std::move(segments), blob, std::nullopt};
}

// Adds only the mark and keeps segments and blob, so a row can pair it with leftover content. A
// Binary file keeps its blob and passes, but an Opaque file with the same blob is refused.
FileState withheld(FileState state) {
  state.withheld = Withheld{kCheckedBlob, kCheckedPurge};
  return state;
}

TEST(CheckStateFile, Table) {
  // Each copy below differs from a valid whole-file segment in one respect, so an Opaque file that
  // holds it can fail for that reason alone.
  Segment with_child = whole_file();
  with_child.children.push_back(symbol());
  Segment file_kind_symbol = whole_file();
  file_kind_symbol.kind = SegmentKind::Symbol;
  Segment anonymous = whole_file();
  anonymous.id.reset();
  Segment function_id = whole_file();
  function_id.id->kind = SymbolKind::Function;

  struct Case {
    std::string key;
    FileState file;
    std::string message;  // empty: valid
  };
  using S = FileStatus;
  // Messages are compared byte for byte, quoting included. For key `it's/` the key is printed
  // escaped as 'it\'s/', while the expected path after it is printed plain as 'it's'.
  const Case cases[] = {
      // Keys and paths.
      {"src/a.rs", file("src/a.rs", S::Parsed, {symbol()}), ""},
      {"", file("", S::Parsed), "invalid file key: empty path"},
      {"a/../b", file("a/../b", S::Parsed),
       "invalid file key: 'a/../b' escapes the repository ('..' is not allowed)"},
      {R"(src\main.c)", file(R"(src\main.c)", S::Parsed),
       R"(invalid file key: 'src\main.c' contains a backslash; use '/' between parts)"},
      {"src//a.rs", file("src//a.rs", S::Parsed),
       "file key 'src//a.rs' is not canonical (expected 'src/a.rs')"},
      {"it's/", file("it's/", S::Parsed),
       R"(file key 'it\'s/' is not canonical (expected 'it's'))"},
      {"src/a.rs", file("src/b.rs", S::Parsed), "file 'src/b.rs' is stored under key 'src/a.rs'"},
      {"a\"b", file("x\ty", S::Parsed), R"(file 'x\ty' is stored under key 'a\"b')"},
      // Withheld files.
      {"img.png", withheld(file("img.png", S::Binary, {}, kCheckedBlob)), ""},
      {"a.txt", withheld(file("a.txt", S::Opaque)), ""},
      {"a.txt", withheld(file("a.txt", S::Opaque, {}, kCheckedBlob)),
       "withheld file 'a.txt' still has content"},
      {"a.rs", withheld(file("a.rs", S::Parsed, {symbol()})),
       "withheld file 'a.rs' still has content"},
      {"a.bin", withheld(file("a.bin", S::Binary, {symbol()}, kCheckedBlob)),
       "withheld file 'a.bin' still has content"},
      // Shapes by status.
      {"a.rs", file("a.rs", S::Parsed, {}, kCheckedBlob), ""},
      {"a.rs", file("a.rs", S::ParsedWithErrors, {symbol(), symbol()}), ""},
      {"a.rs", file("a.rs", S::Parsed, {symbol()}, kCheckedBlob),
       "file 'a.rs' has status Parsed but does not have that shape"},
      {"a.rs", file("a.rs", S::ParsedWithErrors, {symbol()}, kCheckedBlob),
       "file 'a.rs' has status ParsedWithErrors but does not have that shape"},
      {"a.txt", file("a.txt", S::Opaque), ""},
      {"a.txt", file("a.txt", S::Opaque, {whole_file()}), ""},
      {"a.txt", file("a.txt", S::Unparseable, {whole_file()}), ""},
      {"a.txt", file("a.txt", S::Opaque, {with_child}),
       "file 'a.txt' has status Opaque but does not have that shape"},
      {"a.txt", file("a.txt", S::Opaque, {whole_file("main")}),
       "file 'a.txt' has status Opaque but does not have that shape"},
      {"a.txt", file("a.txt", S::Opaque, {file_kind_symbol}),
       "file 'a.txt' has status Opaque but does not have that shape"},
      {"a.txt", file("a.txt", S::Opaque, {anonymous}),
       "file 'a.txt' has status Opaque but does not have that shape"},
      {"a.txt", file("a.txt", S::Opaque, {function_id}),
       "file 'a.txt' has status Opaque but does not have that shape"},
      {"a.txt", file("a.txt", S::Unparseable, {whole_file(), whole_file()}),
       "file 'a.txt' has status Unparseable but does not have that shape"},
      {"a.txt", file("a.txt", S::Unparseable, {whole_file()}, kCheckedBlob),
       "file 'a.txt' has status Unparseable but does not have that shape"},
      {"a.bin", file("a.bin", S::Binary, {}, kCheckedBlob), ""},
      {"a.bin", file("a.bin", S::Binary),
       "file 'a.bin' has status Binary but does not have that shape"},
      {"a.bin", file("a.bin", S::Binary, {symbol()}, kCheckedBlob),
       "file 'a.bin' has status Binary but does not have that shape"},
  };
  for (const Case& c : cases) {
    base::Status status = check_state_file(c.key, c.file);
    if (c.message.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on an ok status.
      EXPECT_TRUE(status.ok()) << c.key << ": " << status.error().to_string();
    } else {
      // ASSERT leaves the test here, which keeps error() below from being called on a status that
      // is ok; later rows are then not run.
      ASSERT_FALSE(status.ok()) << c.key << " passed, expected: " << c.message;
      EXPECT_EQ(status.error().to_string(), c.message);
    }
  }
}

}  // namespace
}  // namespace norle::protocol
