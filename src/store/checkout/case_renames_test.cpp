#include "case_renames.h"

#include <gtest/gtest.h>

#include "norle/store/checkout/checkout_writes.h"
#include "symbol_merge_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using protocol::WorkstreamState;

class CaseRenamesTest : public testing::StatesTest {};

TEST_F(CaseRenamesTest, OnlyAFileSystemThatShowsBothNamesAsOneFindsRenames) {
  const WorkstreamState rendered = state({{"Docs/Readme.md", "r\n"}});
  const WorkstreamState target = state({{"docs/README.md", "r\n"}});
  put({{"Docs/Readme.md", "r\n"}});
  // Here the new name is no file at all: a removal and a write do the job.
  EXPECT_TRUE(find_case_renames(root_, rendered, target).empty());
  // Two files whose names differ in case are two files.
  put({{"docs/README.md", "r\n"}});
  EXPECT_TRUE(find_case_renames(root_, rendered, target).empty());
}

TEST_F(CaseRenamesTest, EachPartTakesItsNewCaseThroughATemporaryName) {
  put({{"Docs/Readme.md", "r\n"}, {"Docs/Guide.md", "g\n"}});
  const WorkstreamState target = state({{"docs/README.md", "r\n"}, {"docs/Guide.md", "g\n"}});
  carry_out_case_renames(root_, target, {{"docs/README.md", "Docs/Readme.md"}});
  EXPECT_TRUE(exact_case_exists(root_, "docs/README.md"));
  EXPECT_TRUE(exact_case_exists(root_, "docs/Guide.md"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "docs"), fs::directory_iterator()), 2);

  // A folder name the target still uses keeps its case, and the rename
  // stops there.
  put({{"Src/Main.rs", "m\n"}});
  const WorkstreamState both = state({{"src/main.rs", "m\n"}, {"Src/lib.rs", "l\n"}});
  carry_out_case_renames(root_, both, {{"src/main.rs", "Src/Main.rs"}});
  EXPECT_TRUE(exact_case_exists(root_, "Src/Main.rs"));
  // A name that is nowhere on disk is passed over.
  carry_out_case_renames(root_, both, {{"gone/x.rs", "Gone/x.rs"}});
  EXPECT_FALSE(fs::exists(root_ / "gone"));
}

}  // namespace
}  // namespace norle::store
