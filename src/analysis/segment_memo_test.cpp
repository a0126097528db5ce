/*
 * Compares a memo of segmentation results with direct calls to segment_file, which supplies the
 * expected values, so these tests pin equivalence and not one particular segmentation. Answers
 * must be equal in value whatever was asked before, while pointer comparisons and weak pointers
 * show when an object is shared, copied or released. A parse counter shows that one text is
 * segmented once even when it is named against several previous versions. The rest covers the byte
 * budget and several threads using one memo.
 */
#include "norle/analysis/segment_memo.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norle/analysis/segment_file.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;

// Two functions of one name: the second is decorated, and which one keeps
// the plain name depends on the previous version.
constexpr const char* kTwoFoos = "fn foo() { 2 }\nfn foo() { 3 }\n";
// Reads with errors as TypeScript, cleanly as TSX.
constexpr const char* kJsx = "const a = <div>{x}</div>;\n";

// Segmented with no previous version of its own, so its names depend on nothing but the text, path
// and language given here.
std::shared_ptr<const FileState> previous_of(const char* path, const char* text,
                                             Language language) {
  return std::make_shared<const FileState>(segment_file(path, text, language, nullptr));
}

// Arguments of one request. The strings are borrowed, so they must be literals or constants. The
// previous version is owned, because the calls receive it as a raw pointer that has to stay valid,
// and null means there is none.
struct Call {
  const char* path;
  const char* text;
  Language language;
  std::shared_ptr<const FileState> previous;
};

// Every call, in order, on one memo gives what segment_file gives for the
// same arguments; asked once more it gives the very same object.
TEST(SegmentMemo, GivesWhatSegmentingGivesWhateverWasAskedBefore) {
  // The body 2 belongs to the second foo here but to the first foo in kTwoFoos, so matching
  // against this version can name the functions differently than matching against none.
  const auto old_foos = previous_of("a.rs", "fn foo() { 1 }\nfn foo() { 2 }\n", Language::Rust);
  const auto other_old = previous_of("a.rs", "fn foo() { 2 }\n", Language::Rust);
  // The same path and segments as old_foos with only the withheld blob added, so a memo that tells
  // previous versions apart by their segments alone would mix the two up.
  auto withheld = std::make_shared<FileState>(*old_foos);
  withheld->withheld = protocol::Withheld{protocol::Hash{}, base::Uuid{}};
  // The calls of one case resemble each other on purpose: each later one could wrongly be given an
  // earlier answer if the memo ignored the argument that differs.
  struct Case {
    const char* name;
    std::vector<Call> calls;
  } cases[] = {
      {"same text under two paths",
       {{"a/x.rs", kTwoFoos, Language::Rust, nullptr},
        {"b\\y.rs", kTwoFoos, Language::Rust, nullptr},
        {"a/x.rs", kTwoFoos, Language::Rust, nullptr}}},
      {"same text in two languages",
       {{"x.rs", "fn f() {}\n", Language::Rust, nullptr},
        {"x.rs", "fn f() {}\n", Language::None, nullptr},
        {"x.py", "fn f() {}\n", Language::Python, nullptr}}},
      {"a JavaScript path retries as TSX, a TypeScript one does not",
       {{"a.ts", kJsx, Language::TypeScript, nullptr},
        {"a.js", kJsx, Language::TypeScript, nullptr},
        {"b.ts", kJsx, Language::TypeScript, nullptr}}},
      {"a JSON path and another without a language",
       {{"a.txt", "{\"a\": 1}\n", Language::None, nullptr},
        {"a.json", "{\"a\": 1}\n", Language::None, nullptr},
        {"b.JSON", "{\"a\": 1}\n", Language::None, nullptr}}},
      {"with and without a previous version",
       {{"a.rs", kTwoFoos, Language::Rust, nullptr},
        {"a.rs", kTwoFoos, Language::Rust, old_foos},
        {"a.rs", kTwoFoos, Language::Rust, other_old},
        {"b.rs", kTwoFoos, Language::Rust, old_foos}}},
      {"a previous version that renders the text is reused with its status",
       {{"a.rs", "fn foo() { 2 }\n", Language::Rust, nullptr},
        {"a.rs", "fn foo() { 2 }\n", Language::Rust, std::make_shared<const FileState>([&] {
           // other_old renders exactly the text being asked for, so it is reused as it stands. The
           // altered status makes the reused state distinguishable from the fresh result that the
           // call before it left in the memo.
           FileState odd = *other_old;
           odd.status = FileStatus::ParsedWithErrors;
           return odd;
         }())}}},
      {"a withheld previous version",
       {{"a.rs", kTwoFoos, Language::Rust, old_foos},
        {"a.rs", kTwoFoos, Language::Rust, withheld}}},
      {"text that is not UTF-8", {{"a.rs", "fn \xff() {}\n", Language::Rust, nullptr}}},
  };
  for (const Case& c : cases) {
    // One memo per case, shared by its calls, so what it already holds at each call is decided by
    // the order within the case alone.
    SegmentMemo memo;
    for (const Call& call : c.calls) {
      // Computed without the memo, from the same arguments, so nothing the memo holds can
      // influence the expected value.
      const FileState expected =
          segment_file(call.path, call.text, call.language, call.previous.get());
      const auto first = memo.segment(call.path, call.text, call.language, call.previous.get());
      EXPECT_EQ(*first, expected) << c.name << ": " << call.path;
      EXPECT_EQ(first->hash(), expected.hash()) << c.name << ": " << call.path;
      const auto again = memo.segment(call.path, call.text, call.language, call.previous.get());
      EXPECT_EQ(*again, expected) << c.name << ": " << call.path;
    }
  }
}

// A re-save: the head holds `v1`, the draft `v2`, and `v3` is saved. The
// add names `v3` over the draft's version, the diff from the head over the
// head's: one text, two previous versions, one parse.
struct Resave {
  const char* name;
  const char* path;
  Language language;
  const char* v1;
  const char* v2;
  const char* v3;
};

// The expected states are all made by segment_file before the memo exists, so the counter at the
// end reflects only what the memo itself had to segment.
TEST(SegmentMemo, ParsesAReSavedTextOnceForTheDraftAndTheHead) {
  // The cases cover the different ways of naming: symbols matched by the grammar-driven segmenter,
  // JSON members, and the whole-file form, which is the same for every previous version. The JSON
  // text repeats the key b, so its members cannot all be told apart by key.
  const Resave cases[] = {
      {"rust", "src/a.rs", Language::Rust, "fn foo() { 1 }\nfn foo() { 2 }\n", "fn foo() { 2 }\n",
       kTwoFoos},
      {"python", "a.py", Language::Python, "def f():\n    return 1\n\nx = 1\n",
       "def f():\n    return 2\n",
       "class A:\n    def f(self):\n        return 2\n\ndef f():\n    return 1\n"},
      {"javascript read as TSX", "a.js", Language::TypeScript, "const a = 1;\n", "const b = 1;\n",
       "const a = <div>{x}</div>;\nconst b = 1;\n"},
      {"json, separators named after members", "a.json", Language::None, "{\"a\": 1, \"b\": 2}\n",
       "{\"b\": 2}\n", "{\"b\": 2, \"b\": 3,\n \"a\": {\"c\": 1}}\n"},
      {"whole-file form", "notes.txt", Language::None, "one\n", "two\n", "three\n"},
  };
  for (const Resave& c : cases) {
    SCOPED_TRACE(c.name);
    const auto head = previous_of(c.path, c.v1, c.language);
    const auto draft = previous_of(c.path, c.v2, c.language);
    const FileState over_draft = segment_file(c.path, c.v3, c.language, draft.get());
    const FileState over_head = segment_file(c.path, c.v3, c.language, head.get());
    // Keeps the extension and changes the rest: src/a.rs becomes moved/b.rs. The extension has to
    // stay, since the plain segmentation also depends on whether the path is a JSON or a
    // JavaScript one.
    const FileState fresh =
        segment_file("moved/b" + std::string(c.path).substr(std::string(c.path).rfind('.')), c.v3,
                     c.language, nullptr);

    SegmentMemo memo;
    // The first request has to segment the text. The next one differs only in the previous
    // version, so it can start from the same plain segmentation and merely name it again.
    EXPECT_EQ(*memo.segment(c.path, c.v3, c.language, draft.get()), over_draft);
    EXPECT_EQ(*memo.segment(c.path, c.v3, c.language, head.get()), over_head);
    // Under another path, with no previous version; then known by hash.
    EXPECT_EQ(*memo.segment(fresh.path, c.v3, c.language, nullptr), fresh);
    // The lookup passes only the hash of the bytes, so it can succeed only for a text the memo has
    // already seen. The null check must stop the test, because the result is dereferenced next.
    const auto known = memo.find_text(c.path, c.language, protocol::hash_bytes(c.v3));
    ASSERT_NE(known, nullptr);
    // The last request was for the moved path, yet the answer must carry the path asked for here
    // and the names given without a previous version.
    EXPECT_EQ(*known, segment_file(c.path, c.v3, c.language, nullptr));
    // Four answers, for the draft, the head, the moved path and the hash lookup, came from one
    // segmentation.
    EXPECT_EQ(memo.texts_segmented(), 1u);
  }
  // The names do depend on the previous version: each was named for its own.
  const Resave& rust = cases[0];
  // In v3 the bodies are 2 and 3. Body 2 was the second of two functions in v1 but the only one in
  // v2, so the two results differ. Without this difference the loop above could pass with a memo
  // that ignored the previous version.
  const auto head = previous_of(rust.path, rust.v1, rust.language);
  const auto draft = previous_of(rust.path, rust.v2, rust.language);
  EXPECT_NE(segment_file(rust.path, rust.v3, rust.language, draft.get()),
            segment_file(rust.path, rust.v3, rust.language, head.get()));
}

// Results are compared as pointers here, so an equal but separate object would fail.
TEST(SegmentMemo, AHitIsTheSameObjectAndTakesTheCallersHashes) {
  SegmentMemo memo;
  const auto previous = previous_of("a.rs", "fn foo() { 1 }\n", Language::Rust);
  const auto first = memo.segment("a.rs", kTwoFoos, Language::Rust, previous.get());
  EXPECT_EQ(memo.segment("a.rs", kTwoFoos, Language::Rust, previous.get()), first);
  // Passing the hashes of the text and the previous version must find the entry made without them,
  // so they have to equal the ones the memo uses for itself.
  EXPECT_EQ(memo.segment("a.rs", kTwoFoos, Language::Rust, previous.get(),
                         protocol::hash_bytes(kTwoFoos), previous->hash()),
            first);
  // Under another name: a copy named there.
  const auto moved = memo.segment("b.rs", kTwoFoos, Language::Rust, previous.get());
  EXPECT_NE(moved, first);
  EXPECT_EQ(moved->path, "b.rs");
  // The result for b.rs adds no entry, so the size stays at one although two paths were served.
  EXPECT_EQ(memo.size(), 1u);
}

TEST(SegmentMemo, HoldsResultsUpToItsBudgetAndAnswersForThoseHeldElsewhere) {
  constexpr std::size_t kBudget = 64 * 1024;
  SegmentMemo memo(kBudget);
  // Each n gives a different function name and so a different text, which makes every request in
  // the loop a new result.
  const auto text = [](int n) { return "fn f" + std::to_string(n) + "() {}\n"; };
  const auto held = memo.segment("held.rs", text(0), Language::Rust, nullptr);
  std::weak_ptr<const FileState> let_go = memo.segment("a.rs", text(1), Language::Rust, nullptr);
  // Checked after each insertion, so the budget may not be exceeded even for a moment between
  // calls.
  for (int n = 2; n < 2000; ++n) {
    memo.segment("a.rs", text(n), Language::Rust, nullptr);
    ASSERT_LE(memo.kept_bytes(), kBudget);
  }
  // A memo that kept nothing would also stay within the budget; this lower bound rules that out.
  EXPECT_GT(memo.kept_bytes(), kBudget / 2);
  // Pushed out long ago: the memo no longer holds either, but the caller
  // still holds the first, which still answers.
  EXPECT_TRUE(let_go.expired());
  EXPECT_EQ(memo.segment("held.rs", text(0), Language::Rust, nullptr), held);

  // A result larger than a quarter of the budget is not held by the memo.
  const std::string large = "// " + std::string(kBudget / 2, 'x') + "\nfn f() {}\n";
  // The text alone has over 32768 bytes, while a quarter of the budget is 16384. The returned
  // pointer dies at the end of this statement, so the weak one survives only if the memo holds the
  // result.
  std::weak_ptr<const FileState> large_result =
      memo.segment("large.rs", large, Language::Rust, nullptr);
  EXPECT_TRUE(large_result.expired());

  // The caller still owns held at this point, and the counts must drop to zero all the same.
  memo.clear();
  EXPECT_EQ(memo.size(), 0u);
  EXPECT_EQ(memo.kept_bytes(), 0u);
}

TEST(SegmentMemo, ThreadsAskingForTheSameTextsGetTheSameResults) {
  SegmentMemo memo(16 * 1024);
  std::vector<std::string> texts;
  // The 64 texts repeat 16 different ones, so each thread asks for every text four times and
  // competes with the others for the same entries.
  for (int n = 0; n < 64; ++n) texts.push_back("fn f() { " + std::to_string(n % 16) + " }\n");
  std::vector<std::thread> threads;
  // Sized before the threads start, so the references they capture stay valid, and each thread
  // appends to its own vector without a lock.
  std::vector<std::vector<std::shared_ptr<const FileState>>> results(4);
  for (auto& out : results) {
    threads.emplace_back([&memo, &texts, &out] {
      for (const std::string& text : texts) {
        out.push_back(memo.segment("a.rs", text, Language::Rust, nullptr));
      }
    });
  }
  // The results may be read only after every thread has finished writing.
  for (std::thread& thread : threads) thread.join();
  for (const auto& out : results) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(*out[i], segment_file("a.rs", texts[i], Language::Rust, nullptr));
    }
  }
}

}  // namespace
}  // namespace norle::analysis
