/*
 * Checks the printed tree of a small JSON file against the complete expected string, including
 * escaping, indentation and missing hashes.
 */
#include "norle/analysis/segment_tree_text.h"

#include <gtest/gtest.h>

#include "norle/analysis/json_segmenter.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::analysis {
namespace {

TEST(FormatSegmentTree, OneLinePerSegmentIndentedByLevel) {
  std::optional<protocol::FileState> state =
      segment_json("a.json", "{\"a\\nb\": {\"c\": 1}}\n", nullptr);
  ASSERT_TRUE(state);
  // Index 0 is the leading trivia and 1 the outer member. Setting its signature by hand shows both
  // a present and an absent hash in one output.
  state->segments[1].sig_hash = protocol::hash_bytes("sig");
  auto hex = [](std::string_view text) { return protocol::hash_normalized_text(text).to_hex(); };
  std::string container_body = state->segments[1].body_hash.to_hex();
  // The sizes add up to the 19 input bytes: 1 + 9 + 6 + 1 + 2, with the escaped newline counting
  // as two.
  EXPECT_EQ(format_segment_tree(*state),
            "path \"a.json\"\n"
            "status parsed\n"
            "trivia trivia \"<leading>\" text=1 footer=0 body=" +
                hex("{") +
                " sig=-\n"
                "symbol property \"a\\nb\" text=9 footer=1 body=" +
                container_body + " sig=" + protocol::hash_bytes("sig").to_hex() +
                "\n"
                "  symbol property \"a\\nb.c\" text=6 footer=0 body=" +
                hex("\"c\": 1") +
                " sig=-\n"
                "trivia trivia \"<trailing>\" text=2 footer=0 body=" +
                hex("}\n") + " sig=-\n");
}

}  // namespace
}  // namespace norle::analysis
