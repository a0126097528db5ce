/*
 * Checks how segment_file chooses between a binary state, the previous state and a fresh cut, and
 * what the choice leaves in the status, the ids and the text. Several tests build a previous state
 * by hand, with a status or shape that a fresh cut of the same text would not give, so the result
 * shows whether it was reused. Others look at fresh cuts, at the fallback to one whole-file
 * segment and at ids rewritten for a new path.
 */
#include "norle/analysis/segment_file.h"

#include <gtest/gtest.h>

#include "norle/analysis/json_segmenter.h"
#include "norle/analysis/tree_sitter_segmenter.h"
#include "norle/protocol/states/state_file_check.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/wire/pack.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;
using protocol::SegmentKind;
using protocol::SymbolId;
using protocol::SymbolKind;

// A small parsed state of a source file, as a grammar-driven segmenter
// would leave it.
FileState parsed_source(const std::string& path) {
  std::vector<Segment> members{Segment::new_leaf(
      SegmentKind::Symbol, SymbolId{path, "A.m", SymbolKind::Method}, "  m() {}\n", std::nullopt)};
  FileState state;
  state.path = path;
  // Works as a marker: the text below has no syntax error, and as plain text it would come out
  // Opaque, so this status in a result points to reuse.
  state.status = FileStatus::ParsedWithErrors;
  state.segments.push_back(
      Segment::new_container(SegmentKind::Symbol, SymbolId{path, "A", SymbolKind::Class},
                             "class A {\n", std::move(members), "}\n", std::nullopt));
  // A segment without an id, so that the tests can see that re-rooting does not give it one.
  state.segments.push_back(
      Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "\n", std::nullopt));
  return state;
}

TEST(WholeFileSegment, HoldsTheWholeText) {
  FileState state = whole_file_segment("src\\LIB.RS", "fn main() {}\n", FileStatus::Unparseable);
  // Normalizing turns the backslash into a slash and leaves the letter case alone.
  EXPECT_EQ(state.path, "src/LIB.RS");
  EXPECT_EQ(state.status, FileStatus::Unparseable);
  ASSERT_EQ(state.segments.size(), 1u);
  const Segment& whole = state.segments[0];
  EXPECT_EQ(whole.kind, SegmentKind::File);
  EXPECT_EQ(whole.id, (SymbolId{"src/LIB.RS", "<file>", SymbolKind::File}));
  EXPECT_EQ(whole.text, "fn main() {}\n");
  EXPECT_TRUE(whole.footer.empty() && whole.children.empty() && !whole.sig_hash);
  EXPECT_EQ(whole.body_hash, whole.compute_body_hash());
  EXPECT_FALSE(state.blob || state.withheld);

  // Without content there is no segment, rather than one with empty text.
  EXPECT_TRUE(whole_file_segment("a.txt", "", FileStatus::Opaque).segments.empty());
}

TEST(SegmentFile, ChoosesTheSegmenterByLanguageAndPath) {
  FileState rust_named_upper =
      segment_file("src/LIB.RS", "fn main() {}\n", Language::None, nullptr);
  // The language argument decides, not the extension: with Language::None even Rust source is one
  // opaque segment.
  EXPECT_EQ(rust_named_upper.status, FileStatus::Opaque);
  EXPECT_EQ(rust_named_upper.segments.at(0).kind, SegmentKind::File);

  FileState json = segment_file("data/CONFIG.JSON", "{\"a\": 1}\n", Language::None, nullptr);
  EXPECT_EQ(json.status, FileStatus::Parsed);
  // The member sits in the middle, with one segment for the text before it and one for the text
  // after it.
  EXPECT_EQ(json.segments.size(), 3u);

  // Only language None goes to the JSON segmenter.
  FileState not_json = segment_file("x.json", "{\"a\": 1}\n", Language::Css, nullptr);
  // The JSON cut above gave three segments for the same text; a single one shows that the path
  // alone does not select it.
  EXPECT_EQ(not_json.segments.size(), 1u);

  FileState empty = segment_file("notes.txt", "", Language::None, nullptr);
  EXPECT_EQ(empty.status, FileStatus::Opaque);
  EXPECT_TRUE(empty.segments.empty());
}

TEST(SegmentFile, ReusesAnUnchangedPreviousStateUnderTheNewPath) {
  FileState previous = parsed_source("old/a.js");
  std::string text = previous.render();

  // Moved and renamed from js to ts with the same text: the segmentation,
  // the status and every qualified path stay; the file name changes.
  FileState moved = segment_file("new\\b.ts", text, Language::TypeScript, &previous);
  // Reuse compares text and ignores the language, so the JavaScript segmentation survives the
  // change to TypeScript.
  EXPECT_EQ(moved.path, "new/b.ts");
  EXPECT_EQ(moved.status, FileStatus::ParsedWithErrors);
  ASSERT_EQ(moved.segments.size(), 2u);
  EXPECT_EQ(moved.segments[0].id, (SymbolId{"new/b.ts", "A", SymbolKind::Class}));
  EXPECT_EQ(moved.segments[0].children[0].id, (SymbolId{"new/b.ts", "A.m", SymbolKind::Method}));
  EXPECT_FALSE(moved.segments[1].id);
  // Re-rooting rewrites the path and the file of the ids, and leaves the hashes as they were.
  EXPECT_EQ(moved.segments[0].body_hash, previous.segments[0].body_hash);
  EXPECT_EQ(moved.render(), text);

  // A file that fell back before stays in its fallback while unchanged.
  FileState opaque = whole_file_segment("x.json", "[1]", FileStatus::Opaque);
  // Reuse is decided before a segmenter is picked, so the JSON path plays no part here.
  EXPECT_EQ(segment_file("x.json", "[1]", Language::None, &opaque), opaque);

  // A previous state without segments is reused for empty content.
  FileState empty;
  empty.path = "e.rs";
  empty.status = FileStatus::Parsed;
  // No segments against no bytes is an exact match: the offset and the content size are both 0.
  EXPECT_EQ(segment_file("e.rs", "", Language::Rust, &empty).status, FileStatus::Parsed);
}

TEST(SegmentFile, DoesNotReuseAChangedOrBinaryPrevious) {
  FileState previous = parsed_source("a.txt");
  // All the pieces of the previous state match here; it is the final comparison of offset and size
  // that sees the extra "x".
  FileState changed = segment_file("a.txt", previous.render() + "x", Language::None, &previous);
  EXPECT_EQ(changed.status, FileStatus::Opaque);
  // A prefix of the previous text is not the previous text.
  EXPECT_EQ(segment_file("a.txt", "class A {\n", Language::None, &previous).status,
            FileStatus::Opaque);

  // This state has no segments, so it would match the empty content below if its blob did not rule
  // it out.
  FileState binary;
  binary.path = "a.txt";
  binary.status = FileStatus::Binary;
  binary.blob = protocol::Hash{};
  FileState text = segment_file("a.txt", "", Language::None, &binary);
  EXPECT_EQ(text.status, FileStatus::Opaque);
  EXPECT_FALSE(text.blob);
}

// Bytes that are not UTF-8 are binary, as when the engine builds a state:
// never a text state, which neither packs nor JSON could carry.
TEST(SegmentFile, ContentThatIsNotUtf8IsBinary) {
  struct Case {
    const char* path;
    Language language;
    std::string content;
  };
  // In order: a stray FF byte after good source, a three-byte sequence that stops after two, an
  // overlong form of NUL, and a surrogate. The language and the path differ too, since the check
  // comes before either is used.
  const Case cases[] = {
      {"src\\a.rs", Language::Rust, "fn main() {}\n\xFF"},
      {"a.json", Language::None, "{\"a\": \"\xE2\x82\"}"},
      {"a.txt", Language::None, "\xC0\x80"},
      {"a.txt", Language::None, "\xED\xA0\x80"},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(is_text_content(c.content)) << c.path;
    FileState state = segment_file(c.path, c.content, c.language, nullptr);
    // Binary states go through the same path normalization as text states.
    EXPECT_EQ(state.path, normalize_segment_path(c.path));
    EXPECT_EQ(state.status, FileStatus::Binary) << c.path;
    EXPECT_TRUE(state.segments.empty()) << c.path;
    EXPECT_EQ(state.blob, protocol::hash_bytes(c.content)) << c.path;
    // The state must also be storable: it passes the state check and comes back equal from a pack.
    EXPECT_TRUE(protocol::check_state_file(state.path, state).ok()) << c.path;
    base::Result<std::string> pack = protocol::write_file_pack(state);
    ASSERT_TRUE(pack.ok()) << pack.error().to_string();
    EXPECT_EQ(protocol::read_file_pack(*pack).value(), state);
  }

  // A previous state whose segments hold the same bytes is not reused.
  FileState previous = whole_file_segment("a.txt", "\xFF", FileStatus::Opaque);
  // The stored segment matches byte for byte, so this holds because segment_file tests for UTF-8
  // before it considers reuse.
  EXPECT_EQ(segment_file("a.txt", "\xFF", Language::None, &previous).status, FileStatus::Binary);

  // NUL bytes are text.
  const std::string nul("fn a() {}\n\0", 11);
  // The length of 11 above is ten characters of source and the NUL; without it the string would
  // end before the NUL.
  EXPECT_TRUE(is_text_content(nul));
  EXPECT_EQ(segment_file("a.rs", nul, Language::Rust, nullptr).render(), nul);
}

TEST(SegmentFile, ReusesAWithheldFileShowingItsPlaceholder) {
  FileState withheld;
  withheld.path = "secret.txt";
  withheld.status = FileStatus::Opaque;
  withheld.withheld = protocol::Withheld{protocol::Hash{}, base::Uuid{}};
  // The state has no segments, so a match can come from the placeholder alone.
  std::string placeholder = protocol::purge_placeholder(withheld.withheld->purge);

  FileState reused = segment_file("secret.txt", placeholder, Language::None, &withheld);
  EXPECT_EQ(reused.withheld, withheld.withheld);

  // Content other than the placeholder is cut afresh, and the withheld mark does not carry over.
  FileState rewritten = segment_file("secret.txt", "new text\n", Language::None, &withheld);
  EXPECT_FALSE(rewritten.withheld);
  EXPECT_EQ(rewritten.segments.at(0).text, "new text\n");
}

TEST(SegmentFile, JsonIdsContinueFromThePrevious) {
  FileState before =
      segment_file("p.json", "{\n  \"a\": 1,\n  \"b\": {\"c\": 2}\n}\n", Language::None, nullptr);
  // The members trade places and the value of c changes from 2 to 3, so both ids have to be found
  // again despite the edit.
  FileState after =
      segment_file("p.json", "{\n  \"b\": {\"c\": 3},\n  \"a\": 1\n}\n", Language::None, &before);
  EXPECT_EQ(after.segments[1].id->qualified_path, "b");
  EXPECT_EQ(after.segments[1].children[0].id->qualified_path, "b.c");
  // A separator is named after the member that follows it, here a at index 3.
  EXPECT_EQ(after.segments[2].id->qualified_path, "<sep:a>");
  EXPECT_EQ(after.segments[3].id->qualified_path, "a");
}

TEST(SegmentFile, ATreeDeeperThanPacksHoldIsNotReused) {
  // Builds a single chain of `levels` nested segments by wrapping the innermost one levels - 1
  // times: chain(3) renders "((x))".
  auto chain = [](std::size_t levels) {
    Segment node = Segment::new_leaf(
        SegmentKind::Symbol, SymbolId{"deep.txt", "x", SymbolKind::Module}, "x", std::nullopt);
    for (std::size_t i = 1; i < levels; ++i) {
      std::vector<Segment> children;
      children.push_back(std::move(node));
      node =
          Segment::new_container(SegmentKind::Symbol, SymbolId{"deep.txt", "x", SymbolKind::Module},
                                 "(", std::move(children), ")", std::nullopt);
    }
    FileState state;
    state.path = "deep.txt";
    state.segments.push_back(std::move(node));
    return state;
  };
  // Top level counts as 0, so kMaxSegmentDepth + 1 segments put the innermost at exactly
  // kMaxSegmentDepth, the last level allowed. One more segment goes past it.
  FileState storable = chain(kMaxSegmentDepth + 1);
  FileState too_deep = chain(kMaxSegmentDepth + 2);
  // chain leaves the status at its default, Parsed; a fresh cut of this path would be Opaque, as
  // the fallback below shows.
  EXPECT_EQ(segment_file("deep.txt", storable.render(), Language::None, &storable).status,
            FileStatus::Parsed);
  FileState fallback = segment_file("deep.txt", too_deep.render(), Language::None, &too_deep);
  EXPECT_EQ(fallback.status, FileStatus::Opaque);
  EXPECT_EQ(fallback.segments.size(), 1u);
}

TEST(SegmentFile, SourceAboveTheSizeLimitIsOneUnparseableSegment) {
  // Returns exactly `size` bytes: blank lines and then a function of ten bytes. `size` must be at
  // least ten, or the unsigned subtraction wraps around.
  auto source = [](std::size_t size) {
    const std::string function = "fn a() {}\n";
    return std::string(size - function.size(), '\n') + function;
  };
  // The limit itself is still accepted; one byte more is refused below.
  FileState at_limit = segment_file("a.rs", source(kMaxTreeSitterBytes), Language::Rust, nullptr);
  EXPECT_EQ(at_limit.status, FileStatus::Parsed);
  EXPECT_EQ(at_limit.segments.size(), 2u);  // "<leading>" and the function

  const std::string over = source(kMaxTreeSitterBytes + 1);
  // Calling the segmenter directly shows the reason for the failure, which segment_file reduces to
  // a status.
  TreeSitterOutcome outcome = segment_with_tree_sitter("a.rs", over, Language::Rust, nullptr);
  ASSERT_TRUE(std::holds_alternative<TreeSitterFailure>(outcome));
  EXPECT_EQ(std::get<TreeSitterFailure>(outcome).message, "larger than 4194304 bytes");
  FileState whole = segment_file("a.rs", over, Language::Rust, nullptr);
  EXPECT_EQ(whole, whole_file_segment("a.rs", over, FileStatus::Unparseable));
}

TEST(RerootIds, SetsTheFileOfEveryId) {
  FileState state = parsed_source("a.js");
  reroot_ids(state, "b.js");
  EXPECT_EQ(state.path, "b.js");
  // The flattened list includes nested segments, so the method inside the class is checked as well
  // as the class.
  for (const Segment* s : state.flatten_segments()) {
    if (s->id) {
      EXPECT_EQ(s->id->file, "b.js");
    }
  }
}

}  // namespace
}  // namespace norle::analysis
