#include <gtest/gtest.h>

#include "norle/analysis/segment_file.h"
#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::FileStatus;
using protocol::Segment;

TEST(TypeScriptRules, WrappersStayInTheSegment) {
  FileState state = segment_or_failure("src/m.ts", kTypeScriptSource, Language::TypeScript);
  const Segment* bar = state.find_by_qualified_path("bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->text, "declare module \"bar\" {\n  export function f(): void;\n}\n");
  EXPECT_TRUE(bar->children.empty());

  const Segment* c = state.find_by_qualified_path("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->text, "@dec\nclass C {\n");
  // The field ends before its ";", which is the body's token, not the
  // field's: it goes to what follows, here the footer.
  EXPECT_EQ(c->children.at(0).text, "  @field x: number");
  EXPECT_EQ(c->footer, ";\n}\n");

  const Segment* z = state.find_by_qualified_path("z");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->sig_hash, protocol::hash_bytes("export const z ="));
}

TEST(TypeScriptRules, JsxFilesUseTheSameRules) {
  std::string text = "export function App() {\n  return <div>{x}</div>;\n}\n";
  FileState state = segment_or_failure("src/App.jsx", text, Language::Tsx);
  EXPECT_EQ(outline(state), "function App\n");
  EXPECT_EQ(state.status, FileStatus::Parsed);
}

constexpr std::string_view kReactComponent = R"(import React, { useState } from "react";

export function Counter({ start }) {
  const [n, setN] = useState(start);
  return <button onClick={() => setN(n + 1)}>{n}</button>;
}

const App = () => (
  <main>
    <Counter start={1} />
  </main>
);

export default App;
)";

TEST(TypeScriptRules, JavaScriptWithJsxIsReadWithTheTsxGrammar) {
  // The TypeScript grammar alone reads the file with errors, one function
  // swallowing the rest.
  FileState as_ts = segment_or_failure("src/App.ts", kReactComponent, Language::TypeScript);
  EXPECT_EQ(outline(as_ts), "import <import:react>\nfunction Counter\n");
  EXPECT_EQ(as_ts.status, FileStatus::ParsedWithErrors);
  for (std::string_view path : {"src/App.js", "src/App.mjs", "src/App.cjs"}) {
    FileState state = segment_or_failure(path, kReactComponent, Language::TypeScript);
    EXPECT_EQ(outline(state),
              "import <import:react>\n"
              "function Counter\n"
              "const App\n"
              "variable default\n")
        << path;
    EXPECT_EQ(state.status, FileStatus::Parsed) << path;
    EXPECT_EQ(state.render(), kReactComponent) << path;
  }

  // Where the TypeScript grammar fails at top level, TSX is taken even with
  // errors of its own below the top level.
  const std::string broken = "render(<App />, root);\nfunction f() { return 1 +; }\n";
  EXPECT_EQ(segment_or_failure("a.ts", broken, Language::TypeScript).path, "failure 1 ");
  FileState jsx = segment_or_failure("a.js", broken, Language::TypeScript);
  EXPECT_EQ(outline(jsx), "statement <stmt>\nfunction f\n");
  EXPECT_EQ(jsx.status, FileStatus::ParsedWithErrors);

  // A file that neither grammar reads stays a failure.
  EXPECT_EQ(segment_or_failure("a.js", "const x = <div>;\n}}\n", Language::TypeScript).path,
            "failure 1 ");
}

TEST(TypeScriptRules, JavaScriptThatTheTypeScriptGrammarReadsKeepsItsSegments) {
  // A type assertion: TypeScript reads it, TSX would read a JSX element.
  const std::string text = "let v = <number>w;\nfunction f() {}\n";
  FileState as_ts = segment_or_failure("a.ts", text, Language::TypeScript);
  FileState as_js = segment_or_failure("a.js", text, Language::TypeScript);
  EXPECT_EQ(outline(as_js), "variable v\nfunction f\n");
  reroot_ids(as_ts, "a.js");
  EXPECT_EQ(as_js, as_ts);
  EXPECT_NE(outline(segment_or_failure("a.tsx", text, Language::Tsx)), outline(as_js));
}

}  // namespace
}  // namespace norle::analysis
