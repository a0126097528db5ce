#include "server_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norle::server {
namespace {

using protocol::FileState;
using protocol::Hash;
using protocol::Operation;
using protocol::short_hash;
using protocol::StateFiles;

std::shared_ptr<const FileState> opaque(std::string path) {
  FileState file;
  file.path = std::move(path);
  file.status = protocol::FileStatus::Opaque;
  return std::make_shared<const FileState>(std::move(file));
}

StateFiles files_at(const std::vector<std::string>& keys) {
  StateFiles files;
  for (const std::string& key : keys) files.emplace(key, opaque(key));
  return files;
}

template <class T>
std::string outcome_text(const base::Result<T>& result) {
  return result.ok() ? "(ok)" : result.error().to_string();
}

TEST(ServerChecksTest, AStateIsRebuiltAndItsPathsAndIdCompared) {
  const StateFiles good = files_at({"a.txt", "src/b.txt"});
  const Hash id = protocol::WorkstreamState::compute_id(good);
  base::Result<protocol::WorkstreamState> checked = check_server_state(id, good);
  ASSERT_TRUE(checked) << checked.error().to_string();
  EXPECT_EQ(checked->id, id);
  EXPECT_TRUE(protocol::same_files(checked->files, good));

  const std::string unsafe =
      "the Norle server sent state " + short_hash(id) + " with an unsafe path: ";
  struct Case {
    StateFiles files;
    std::string text;
  };
  StateFiles misfiled = good;
  misfiled["a.txt"] = opaque("elsewhere.txt");
  const Case cases[] = {
      {files_at({".git/config", "a.txt"}),
       unsafe + "refusing path '.git/config': it is inside a .git directory"},
      {files_at({"lib/.git/hooks/x"}),
       unsafe + "refusing path 'lib/.git/hooks/x': it is inside a .git directory"},
      {files_at({".norle/config.json"}),
       unsafe + "refusing path '.norle/config.json': it is inside Norle's own .norle/ directory"},
      {misfiled, "the Norle server sent an invalid state " + short_hash(id) +
                     ": file 'elsewhere.txt' is stored under key 'a.txt'"},
      {files_at({"a.txt"}),
       "the Norle server sent state " +
           short_hash(protocol::WorkstreamState::compute_id(files_at({"a.txt"}))) + " for " +
           short_hash(id)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_text(check_server_state(id, c.files)), c.text);
  }
}

TEST(ServerChecksTest, AChangesetMustBeCanonical) {
  protocol::Changeset changeset = protocol::Changeset::create(
      {.intent = "add", .ops = {Operation{Operation::FileCreate{"a/b.txt", "x\n", {}, {}}}}});
  EXPECT_TRUE(check_server_changeset(changeset));

  changeset.ops.push_back(Operation{Operation::FileDelete{"./a/b.txt", {}}});
  EXPECT_EQ(outcome_text(check_server_changeset(changeset)),
            "the Norle server sent an invalid changeset " + short_hash(changeset.id) +
                ": invalid operation: op 1 names a non-canonical path");
}

}  // namespace
}  // namespace norle::server
