#include <gtest/gtest.h>

#include "norle/protocol/values/content_hash.h"
#include "rules_test_sources.h"
#include "segment_test_support.h"

namespace norle::analysis {
namespace {

using protocol::FileState;
using protocol::Segment;

TEST(GoRules, GroupsCutAtTheirParentheses) {
  FileState state = segment_or_failure("store.go", kGoSource, Language::Go);
  // The head through "(", one child per entry, the footer from ")"; for
  // var groups too, whose parentheses the grammar puts in a list node.
  auto pieces = [](const Segment& group) {
    std::vector<std::string> out{group.text};
    for (const Segment& child : group.children) out.push_back(child.render());
    out.push_back(group.footer);
    return out;
  };
  EXPECT_EQ(pieces(state.segments.at(3)),
            (std::vector<std::string>{"\n// Limits.\nconst (\n", "\tA = 1 // first\n", "\tB = 2\n",
                                      ")\n"}));
  EXPECT_EQ(pieces(state.segments.at(6)),
            (std::vector<std::string>{"var (\n", "\tp = 1\n", "\tq, r = 2, 3\n", ")\n"}));

  // A single constant is the constant itself, its segment covering the keyword.
  const Segment* c = state.find_by_qualified_path("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->text, "const C = 3\n");
  EXPECT_EQ(c->sig_hash, protocol::hash_bytes("const C = 3"));
}

TEST(GoRules, SignaturesStopAtTheBody) {
  FileState state = segment_or_failure("store.go", kGoSource, Language::Go);
  const Segment* get = state.find_by_qualified_path("Store.Get");
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->sig_hash, protocol::hash_bytes("func (s *Store[K, V]) Get(k K) V"));
  EXPECT_EQ(state.find_by_qualified_path("Free")->sig_hash,
            protocol::hash_bytes("func Free(a int) int"));
}

}  // namespace
}  // namespace norle::analysis
