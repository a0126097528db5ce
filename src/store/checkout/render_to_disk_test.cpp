/*
 * Each case builds two workstream states, lays out files under root_, runs render_to_disk from one
 * state to the other, and checks both the outcome lists and the bytes left on disk. The contents
 * handed to the render come from disk_between at the time of the call, so a test writes its disk
 * files first. Together the cases take the render through plain writes and removals, merges by
 * symbol, files left alone, refused paths and temporaries of killed writers.
 */
#include "norle/store/checkout/render_to_disk.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "norle/base/uuid.h"
#include "norle/engine/tree.h"
#include "norle/store/checkout/checkout_walk.h"
#include "symbol_merge_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using engine::Contents;
using protocol::SymbolId;
using protocol::SymbolKind;
using protocol::WorkstreamState;
using testing::kShape;
using testing::replaced;

class RenderToDiskTest : public testing::StatesTest {
 protected:
  // Runs a render that is expected to succeed. On failure the expectation is recorded and an empty
  // outcome returned, so the caller's comparisons go on without reading a failed result.
  RenderOutcome render(const WorkstreamState& rendered, const WorkstreamState& target) {
    base::Result<RenderOutcome> done =
        render_to_disk(root_, *store_, rendered, target, disk_between(rendered, target));
    EXPECT_TRUE(done.ok()) << done.error().to_string();
    return done.ok() ? *done : RenderOutcome{};
  }
};

// Equal state ids end the render before any path is looked at. That is why an empty disk map can
// be passed here although a.txt exists and holds an edit.
TEST_F(RenderToDiskTest, TheSameStateTouchesNothing) {
  const WorkstreamState s = state({{"a.txt", "A\n"}});
  write("a.txt", "edited\n");
  base::Result<RenderOutcome> done = render_to_disk(root_, *store_, s, s, {});
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(*done, RenderOutcome{});
  EXPECT_EQ(read("a.txt"), "edited\n");
}

// Each path takes another way through the render, and none holds an edit of the user's that has to
// be kept.
TEST_F(RenderToDiskTest, UntouchedFilesFollowTheTarget) {
  const Contents old_files{{"a/b/c.txt", "1\n"},   {"gone/deep/x.txt", "x\n"},
                           {"same.txt", "s\n"},    {"restored.txt", "r\n"},
                           {"already.txt", "o\n"}, {"gone/keep/k.txt", "k\n"}};
  const WorkstreamState rendered = state(old_files);
  put(old_files);
  // Deleted by the user, which does not count as an edit: the target's new text is written and
  // brings the file back.
  fs::remove(root_ / "restored.txt");
  // Differs from the rendered "o" but equals the target. The comparison with the target comes
  // first, so the file is up to date and not reported as edited.
  write("already.txt", "new\n");
  const WorkstreamState target = state({{"a/b/c.txt", "2\n"},
                                        {"same.txt", "s\n"},
                                        {"restored.txt", "r2\n"},
                                        {"already.txt", "new\n"},
                                        {"n/new.txt", "n\n"},
                                        {"gone/keep/k.txt", "k\n"}},
                                       &rendered);
  const RenderOutcome done = render(rendered, target);
  // The lists follow path order, since the render walks a sorted set of both states' paths.
  // same.txt and gone/keep/k.txt hash the same in both states, so they are in no list at all.
  EXPECT_EQ(done.written, (std::vector<std::string>{"a/b/c.txt", "n/new.txt", "restored.txt"}));
  EXPECT_EQ(done.removed, std::vector<std::string>{"gone/deep/x.txt"});
  EXPECT_EQ(done.up_to_date, std::vector<std::string>{"already.txt"});
  EXPECT_TRUE(done.merged.empty());
  EXPECT_TRUE(done.left.empty());
  EXPECT_EQ(read("a/b/c.txt"), "2\n");
  EXPECT_EQ(read("n/new.txt"), "n\n");
  EXPECT_EQ(read("restored.txt"), "r2\n");
  // Removing x.txt empties gone/deep, which goes with it. gone itself still holds keep/k.txt and
  // stays.
  EXPECT_FALSE(fs::exists(root_ / "gone/deep"));
  EXPECT_TRUE(fs::exists(root_ / "gone/keep/k.txt"));
}

// The folder of a removed file goes when it is left empty, and comes back
// for the next file written into it.
TEST_F(RenderToDiskTest, AFolderEmptiedAndWrittenIntoAgainInOneRender) {
  // Path order puts m.txt before n.txt, so each folder is emptied before the write into it is
  // prepared. b/c does the same one level deeper.
  const Contents old_files{{"a/m.txt", "m\n"}, {"b/c/m.txt", "m\n"}};
  const WorkstreamState rendered = state(old_files);
  put(old_files);
  const WorkstreamState target = state({{"a/n.txt", "n\n"}, {"b/c/n.txt", "n\n"}}, &rendered);
  const RenderOutcome done = render(rendered, target);
  EXPECT_EQ(done.written, (std::vector<std::string>{"a/n.txt", "b/c/n.txt"}));
  EXPECT_EQ(done.removed, (std::vector<std::string>{"a/m.txt", "b/c/m.txt"}));
  EXPECT_EQ(read("a/n.txt"), "n\n");
  EXPECT_EQ(read("b/c/n.txt"), "n\n");
  // Walking the checkout also shows that no other file was left beside the new ones.
  EXPECT_EQ(relative(walk_checkout(root_).files),
            (std::vector<std::string>{"a/n.txt", "b/c/n.txt"}));
}

// Both renders start from the same rendered state, and the file is rewritten in between, so the
// second does not build on the first one's result.
TEST_F(RenderToDiskTest, EditsNotAddedAreMergedBySymbol) {
  const std::string path = "src/shape.rs";
  const WorkstreamState rendered = state({{path, std::string(kShape)}});
  // The target changes two places: 2 becomes 22 and the 0 in Shape::area becomes 5.
  const std::string target_text =
      replaced(replaced(std::string(kShape), "    2\n", "    22\n"), "        0\n", "        5\n");
  const WorkstreamState target = state({{path, target_text}}, &rendered);

  // An edit in a symbol the target left alone: both changes, nothing left.
  write(path, replaced(std::string(kShape), "        1\n", "        11\n"));
  RenderOutcome done = render(rendered, target);
  EXPECT_EQ(done.merged, std::vector<std::string>{path});
  EXPECT_TRUE(done.left.empty());
  // A merged file is listed under merged alone, even though its new bytes were written.
  EXPECT_TRUE(done.written.empty());
  EXPECT_EQ(read(path), replaced(target_text, "        1\n", "        11\n"));

  // An edit in a symbol the target changed too keeps the disk's text of it.
  write(path, replaced(std::string(kShape), "        0\n", "        6\n"));
  done = render(rendered, target);
  EXPECT_EQ(done.merged, std::vector<std::string>{path});
  // The disk has 6 and the target 5 for what was rendered as 0, so this symbol clashes.
  const SymbolId area{path, "Shape::area", SymbolKind::Method};
  // A clash puts the file in merged and in left at once. The last field is false because only the
  // named symbol is held back, not the whole file.
  EXPECT_EQ(done.left,
            (std::vector<LeftFile>{
                {path,
                 {area},
                 "edits not added clash with the newer version of src/shape.rs::Shape::area",
                 false}}));
  // The disk's 6 wins inside the clashing symbol, while the target's 22 still arrives elsewhere in
  // the file.
  EXPECT_EQ(read(path), replaced(target_text, "        5\n", "        6\n"));
}

// One file for each reason to leave a whole file: added.txt was not in the rendered state,
// dropped.txt is not in the target, and blob.bin differs in all three places, ending in 1 as
// rendered, 2 in the target and 3 on disk.
TEST_F(RenderToDiskTest, FilesWithEditsNotAddedThatCannotBeMergedAreLeft) {
  const WorkstreamState rendered = state({{"dropped.txt", "d\n"}, {"blob.bin", "\xff\x01"}});
  const WorkstreamState target =
      state({{"added.txt", "from the target\n"}, {"blob.bin", "\xff\x02"}}, &rendered);
  put({{"dropped.txt", "d edited\n"}, {"added.txt", "mine\n"}, {"blob.bin", "\xff\x03"}});
  const RenderOutcome done = render(rendered, target);
  // A file left whole names its file symbol and carries true in the last field.
  const auto left = [](std::string path, std::string reason) {
    return LeftFile{path, {engine::file_symbol_id(path)}, std::move(reason), true};
  };
  EXPECT_EQ(done.left,
            (std::vector<LeftFile>{
                left("added.txt", "a file that is not added already exists at this path"),
                left("blob.bin",
                     "it has edits that are not added and could not be merged with the new "
                     "version by symbol"),
                left("dropped.txt",
                     "it has edits that are not added; the workstream no longer has this file")}));
  EXPECT_TRUE(done.written.empty() && done.removed.empty() && done.merged.empty());
  EXPECT_EQ(read("added.txt"), "mine\n");
  EXPECT_EQ(read("dropped.txt"), "d edited\n");
  EXPECT_EQ(read("blob.bin"), "\xff\x03");
}

TEST_F(RenderToDiskTest, ARefusedPathFailsBeforeAnyFileIsTouched) {
  const WorkstreamState rendered = state({{"a.txt", "1\n"}});
  put({{"a.txt", "1\n"}});
  // "sub/.GIT/config" sorts after a.txt, so checking each path only when its turn came would
  // already have written a.txt. The capitals show that the refusal does not depend on letter case.
  for (const std::string bad : {"sub/.GIT/config", ".norle/config.json"}) {
    const WorkstreamState target = state({{"a.txt", "2\n"}, {bad, "x\n"}});
    base::Result<RenderOutcome> done =
        render_to_disk(root_, *store_, rendered, target, disk_between(rendered, target));
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.error().to_string().starts_with("refusing path '" + bad + "': "))
        << done.error().to_string();
    EXPECT_EQ(read("a.txt"), "1\n");
    EXPECT_FALSE(fs::exists(root_ / "sub"));
  }
}

// A pid that no process has any more.
pid_t dead_pid() {
  // The child leaves through _exit so that it does not run the test process's exit handlers or
  // flush its copied buffers. Waiting for it matters too: until then the ended child would still
  // hold its pid.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Names like those of a write's temporary file are the user's to give: such
// files are listed and stay, while the writes' own temporaries stand under
// .norle, where the render clears away those of killed writers.
TEST_F(RenderToDiskTest, FilesNamedLikeTemporariesAreTheUsersAndStay) {
  const Contents old_files{{"a/one.txt", "1\n"}, {"b/last.txt", "x\n"}};
  const WorkstreamState rendered = state(old_files);
  put(old_files);
  const std::string dead = std::to_string(dead_pid()) + "-" + base::Uuid::new_v4().to_string();
  // The three names put the temporary's suffix after a hidden file name, on its own, and after an
  // ordinary name.
  std::vector<std::string> users = {"a/.one.txt.tmp-" + dead, "a/.tmp-" + dead,
                                    "b/notes.tmp-" + dead};
  for (const std::string& rel : users) write(rel, "mine\n");
  // Only the folder tells this file from the user's a/.tmp- file, as the name is the same. It is
  // not in the expected listing, because the walk does not list it.
  const std::string abandoned = ".norle/checkout-writes/.tmp-" + dead;
  write(abandoned, "half");
  std::vector<std::string> listed = users;
  listed.insert(listed.end(), {"a/one.txt", "b/last.txt"});
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(relative(walk_checkout(root_).files), listed);

  const WorkstreamState target = state({{"a/one.txt", "2\n"}}, &rendered);
  const RenderOutcome done = render(rendered, target);
  EXPECT_EQ(done.written, std::vector<std::string>{"a/one.txt"});
  EXPECT_EQ(done.removed, std::vector<std::string>{"b/last.txt"});
  EXPECT_EQ(read("a/one.txt"), "2\n");
  for (const std::string& rel : users) EXPECT_EQ(read(rel), "mine\n") << rel;
  listed.erase(std::find(listed.begin(), listed.end(), "b/last.txt"));
  EXPECT_EQ(relative(walk_checkout(root_).files), listed);
  // The killed writer's file is gone, and the folder being empty shows that this render's own
  // temporary for a/one.txt did not stay either.
  EXPECT_FALSE(fs::exists(root_ / abandoned));
  EXPECT_TRUE(fs::is_empty(root_ / ".norle/checkout-writes"));
}

}  // namespace
}  // namespace norle::store
