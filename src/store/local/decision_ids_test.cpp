/*
 * Checks that ids grow longer as the shorter ones are taken, and that they turn random when none
 * is left.
 */
#include "norle/store/local/decision_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "norle/decisions/decision_record.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

class DecisionIdsTest : public test_support::StoreTest {};

TEST_F(DecisionIdsTest, ShortestFreeIdThenARandomOne) {
  const std::string seed = "a seed";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
  const fs::path dir = root_ / ".norle" / "decisions";
  fs::create_directories(dir);
  // Each round takes the id it was given by writing its file, so the next round must get the next
  // length. The file is empty because only its presence counts.
  for (const std::size_t n : {4, 6, 8, 12, 16}) {
    const std::string id = decisions::decision_id_for(bytes, n);
    EXPECT_EQ(next_decision_id(root_, seed), id);
    test_support::write_text(dir / (id + ".toml"), "");
  }
  const std::string first = next_decision_id(root_, seed);
  const std::string second = next_decision_id(root_, seed);
  // Two characters more than the 16 asked for.
  EXPECT_TRUE(decisions::is_decision_id(first) && first.size() == 18) << first;
  // No file was written between the two calls, so only the random part can make them differ.
  EXPECT_NE(first, second);
  EXPECT_NE(first, decisions::decision_id_for(bytes, 16));
}

}  // namespace
}  // namespace norle::store
