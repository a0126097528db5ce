/*
 * Pins how replace_identifier swaps one name for another: only where the old name stands as a
 * whole identifier, with `_`, `$`, digits and letters such as `é` counting as parts of a name.
 */
#include "norle/protocol/values/identifier.h"

#include <gtest/gtest.h>

namespace norle::protocol {
namespace {

TEST(ReplaceIdentifierTest, OnlyWholeIdentifiers) {
  struct Case {
    std::string_view text, old_name, new_name, expected;
  };
  const std::vector<Case> cases = {
      {"foo(x); foobar; _foo; $foo; foo", "foo", "bar", "bar(x); foobar; _foo; $foo; bar"},
      {"foo-bar", "foo", "bar", "bar-bar"},
      {"éfoo foo2 fooé (foo)", "foo", "x", "éfoo foo2 fooé (x)"},
      {"foofoo foo", "foo", "x", "foofoo x"},
      {"unchanged foo", "", "x", "unchanged foo"},
  };
  // An empty old name matches nowhere, so its text must come back unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(replace_identifier(c.text, c.old_name, c.new_name), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace norle::protocol
