/*
 * Exercises put_back against a workspace whose head holds one file, first without and then with a
 * saved draft. The successful cases vary the workstream argument, the draft flag and the spelling
 * of the path; the others compare whole error texts.
 */
#include <gtest/gtest.h>

#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

using test_support::error_of;

constexpr std::string_view kHead = "def f():\n    return 1\n\n\ndef g():\n    return 2\n";
// Differs from kHead only in what f returns, so the two versions can be told apart.
constexpr std::string_view kDrafted = "def f():\n    return 3\n\n\ndef g():\n    return 2\n";

class PutBackTest : public test_support::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    head_ = make_head({{"src/a.py", std::string(kHead)}});
  }
  store::SharedState head_;
};

TEST_F(PutBackTest, AnswersTheHeadOrTheDraftVersionOfOneFile) {
  WorkspaceImpl ws = open_local();
  // The draft is asked for, but none is saved yet, so the head answers.
  EXPECT_EQ(ws.put_back(std::nullopt, "src/a.py", true).value(), kHead);
  save_draft_editing("tester", head_, {{"src/a.py", std::string(kDrafted)}});
  // A draft exists now, but the flag leaves it out.
  EXPECT_EQ(ws.put_back(std::nullopt, "src/a.py", false).value(), kHead);
  EXPECT_EQ(ws.put_back(std::string("main"), "./src/a.py", true).value(), kDrafted);
  // An absolute path under the root names the same file.
  EXPECT_EQ(ws.put_back(std::nullopt, (root_ / "src/a.py").string(), true).value(), kDrafted);
}

TEST_F(PutBackTest, RefusesPathsAndWorkstreamsItCannotAnswer) {
  WorkspaceImpl ws = open_local();
  // The message shows the key with '/' in place of the typed backslash, and the current
  // workstream's name.
  EXPECT_EQ(error_of(ws.put_back(std::nullopt, "src\\b.py", false)), "'src/b.py' is not in 'main'");
  EXPECT_EQ(error_of(ws.put_back(std::nullopt, "../a.py", false)),
            "invalid path '../a.py': '../a.py' escapes the repository ('..' is not allowed)");
  EXPECT_EQ(error_of(ws.put_back(std::string("nope"), "src/a.py", false)),
            "Workstream 'nope' not found. List workstreams with 'norle workstream list'.");
}

}  // namespace
}  // namespace norle::workspace
