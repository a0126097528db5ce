// Seeded mutations of small real sources of every language, segmented:
// segmentation never fails or crashes, the segments render the mutated
// text exactly, and the state packs and writes as JSON to forms that read
// back as itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "norle/analysis/segment_file.h"
#include "norle/base/mutator.h"
#include "norle/json/json.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/wire/pack.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;

struct Sample {
  const char* path;
  const char* text;
};

// The extensions all differ, and language_for_path is given just the path, so the path decides
// which rules a sample is cut by. A new sample needs a path with the right extension, not only the
// right text.
const Sample kFuzzSamples[] = {
    {"src/lib.rs",
     "//! Crate docs.\nuse std::fmt;\n\n/// A point.\npub struct P { x: i32 }\n\nimpl P {\n"
     "    pub fn new(x: i32) -> Self { Self { x } }\n}\n\nmacro_rules! m { () => {} }\n"},
    {"web/app.ts",
     "import { a } from './a';\n\nexport class C<T> {\n  private v: T;\n  get(): T { return "
     "this.v; }\n}\n\nexport function f(x: number): string { return `${x}`; }\n"},
    {"web/button.js",
     "import React from 'react';\n\nexport function Button({ label }) {\n  return <button "
     "onClick={() => go()}>{label}</button>;\n}\n\nconst other = () => 1;\n"},
    {"web/view.tsx",
     "type Props = { n: number };\nexport const View = ({ n }: Props) => <div>{n}</div>;\n"},
    {"tool/main.py",
     "\"\"\"Docs.\"\"\"\nimport os\n\n\nclass A:\n    def m(self):\n        return 1\n\n\n"
     "@dec\ndef f(x):\n    if x:\n        pass\n"},
    {"cmd/main.go",
     "package main\n\nimport \"fmt\"\n\nvar (\n\ta = 1\n\tb = 2\n)\n\ntype T struct{ X int }\n\n"
     "func (t T) M() {}\n\nfunc main() { fmt.Println(a) }\n"},
    {"src/A.java",
     "package p;\n\nimport java.util.List;\n\n/** Doc. */\npublic class A {\n  private int x;\n"
     "  public A() {}\n  void m() {}\n  enum E { X, Y }\n}\n"},
    {"src/F.cs",
     "using System;\n\nnamespace F;\n\npublic class A {\n    public int P { get; set; }\n"
     "    public void M() {}\n}\n\ninterface I {}\n"},
    {"Sources/a.swift",
     "import Foundation\n\nstruct S {\n    var x: Int\n    func m() -> Int { x }\n}\n\n"
     "extension S: Equatable {}\n"},
    {"web/index.php",
     "<?php\nnamespace App;\n\nclass C {\n    public function m() { return 1; }\n}\n\n"
     "function f() {}\n"},
    {"web/site.css",
     "@media screen {\n  .a > b { color: red; }\n}\n\n/* c */\nh1, h2 { margin: 0 }\n"},
    {"web/site.scss", "$c: red;\n@mixin m { color: $c; }\n.a {\n  .b { @include m; }\n}\n"},
    {"conf/settings.json",
     "{\n  // c\n  \"a\": {\"b\": [1, 2, {\"c\": null}]},\n  \"d\": \"\\u00e9\"\n}\n"},
};

// Checks one state against the text it was cut from. The ASSERT macros return from this function
// alone, so the caller has to ask HasFatalFailure before it goes on.
void check_state(const FileState& state, const std::string& text) {
  // A mutation can break the encoding. A binary state has no segments to render, so all that is
  // checked is that the text really is not UTF-8; valid text that came out binary fails here.
  if (state.status == FileStatus::Binary) {
    EXPECT_FALSE(is_text_content(text));
    return;
  }
  ASSERT_EQ(state.render(), text);

  // The comparison covers the whole state, with status, ids and hashes, and not just the rendered
  // text. The results are asserted before they are dereferenced.
  base::Result<std::string> pack = protocol::write_file_pack(state);
  ASSERT_TRUE(pack.ok()) << pack.error().to_string();
  base::Result<FileState> unpacked = protocol::read_file_pack(*pack);
  ASSERT_TRUE(unpacked.ok()) << unpacked.error().to_string();
  EXPECT_EQ(*unpacked, state);

  // The same round trip through JSON, where control characters and NUL bytes from the mutations
  // must survive as string contents.
  std::string json;
  json::to_compact(state, json);
  base::Result<FileState> read = json::from_text<FileState>(json);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(*read, state);
}

TEST(SegmentFuzz, MutatedSourcesSegmentRenderAndStore) {
  // The fixed seed repeats the same rounds on each run. One mutator serves all rounds, so a
  // failing round is reached by running those before it, and a change to the samples or tokens
  // changes what later rounds see.
  base::Mutator mutator(0x5E6F022);
  for (int round = 0; round < 6000; ++round) {
    const Sample& sample = kFuzzSamples[mutator.below(std::size(kFuzzSamples))];
    // The tokens open or close brackets, strings, comments and tags, so that an insertion can
    // unbalance the source. The later ones test the encoding: characters of two and four bytes, an
    // encoded surrogate that makes the text binary, a NUL and a byte order mark. The NUL needs its
    // explicit length, since as a plain literal it would be an empty string.
    const std::string text = mutator.mutate(sample.text, {"{",
                                                          "}",
                                                          "(",
                                                          ")",
                                                          "[",
                                                          "]",
                                                          ";",
                                                          ",",
                                                          "\n",
                                                          "\"",
                                                          "'",
                                                          "`",
                                                          "/*",
                                                          "*/",
                                                          "//",
                                                          "<",
                                                          ">",
                                                          "</",
                                                          "#",
                                                          "\\",
                                                          "\t",
                                                          "\r\n",
                                                          "\xC3\xA9",
                                                          "\xF0\x9F\x98\x80",
                                                          "\xED\xA0\x80",
                                                          std::string_view("\0", 1),
                                                          "\xEF\xBB\xBF"});
    // With no previous state the cut is fresh. The second call further down passes this state back
    // in; a binary one is not reused there but built again, and comes out equal because its hash
    // is taken from the same bytes.
    const FileState state =
        segment_file(sample.path, text, language_for_path(sample.path), nullptr);
    // Adds the sample and the round to the failures reported below, including those from inside
    // check_state.
    SCOPED_TRACE(std::string(sample.path) + " round " + std::to_string(round));
    check_state(state, text);
    // Stops at the first broken round instead of running the remaining ones on top of it.
    if (HasFatalFailure()) return;
    // Segmenting again with the state as the previous one reuses it.
    EXPECT_EQ(segment_file(sample.path, text, language_for_path(sample.path), &state), state);
  }
}

}  // namespace
}  // namespace norle::analysis
