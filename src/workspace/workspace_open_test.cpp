/*
 * Exercises opening a workspace on real temporary checkouts: refusal without a state folder, the
 * layout upgrade, the sweep of leftover files, notices, the current workstream and the choice of
 * backend. Each test changes the files that the fixture has set up, opens the workspace, and then
 * looks at the result, the files on disk and the lock log. Two tests also fork, one to race a
 * second opener and one to obtain the process id of a finished process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "norle/base/uuid.h"
#include "norle/store/checkout/session_file.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using test_support::error_of;
using test_support::read_text;
using test_support::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kNotARepository =
    "Not a Norle repository (no .norle/ here). Run 'norle init' first.";
constexpr std::string_view kUpgraded =
    "Upgraded .norle/ to data model v2: 1 workstream(s) start from the files on disk; 0 legacy "
    "changeset(s) kept readable.";

class WorkspaceOpenTest : public test_support::WorkspaceTest {
 protected:
  // Writes under the same key that a workspace on root_ builds for itself, a root with no second
  // part, so that the workspace reads this slug back.
  void save_session(std::string slug) {
    ASSERT_TRUE(store::save_active_session(store::SessionKey{root_, std::nullopt},
                                           store::ActiveSession{std::move(slug), {}, {}, {}})
                    .ok());
  }
  // Every path below `dir`, sorted.
  static std::vector<std::string> tree(const fs::path& dir) {
    // Folders are listed as well as files, so a test comparing two trees also notices a folder
    // that came or went.
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      paths.push_back(fs::relative(entry.path(), dir).string());
    }
    std::ranges::sort(paths);
    return paths;
  }
};

TEST_F(WorkspaceOpenTest, RefusesACheckoutWithoutAStateFolderAndWritesNothing) {
  fs::remove_all(root_ / ".norle");
  base::Result<Workspace> missing = Workspace::open(root_);
  EXPECT_EQ(error_of(missing), kNotARepository);
  EXPECT_THAT(tree(root_), IsEmpty());

  // A plain file named .norle must be refused like a missing one and keep its content.
  write_text(root_ / ".norle", "not a folder");
  base::Result<Workspace> file = Workspace::open(root_);
  EXPECT_EQ(error_of(file), kNotARepository);
  EXPECT_THAT(tree(root_), ElementsAre(".norle"));
  EXPECT_EQ(read_text(root_ / ".norle"), "not a folder");
  // A missing log shows that the refusal came before any lock was logged.
  EXPECT_FALSE(fs::exists(lock_log()));
}

TEST_F(WorkspaceOpenTest, UpgradesALegacyLayoutOnceAndKeepsNoLock) {
  // Without the format file the checkout counts as older than the current format, which sends the
  // next open through the upgrade.
  fs::remove(root_ / ".norle/format");
  {
    WorkspaceImpl ws = open_local();
    ASSERT_THAT(ws.notices(),
                ElementsAre(Notice{std::string(kUpgraded), {}, NoticeKind::Upgraded}));
    EXPECT_EQ(kind_name(ws.notices()[0].kind), "upgraded");
    EXPECT_FALSE(ws.holds_shared_lock());
    EXPECT_FALSE(ws.holds_session_lock());
    EXPECT_EQ(repo_->read_format_version(), store::kFormatVersion);
    EXPECT_THAT(released_locks(), ElementsAre("shared"));
  }
  // Emptied here so that a lock taken by the second open would show up as a new file.
  remove_lock_log();
  WorkspaceImpl again = open_local();
  EXPECT_THAT(again.take_notices(), IsEmpty());
  EXPECT_FALSE(fs::exists(lock_log()));
}

TEST_F(WorkspaceOpenTest, TwoProcessesOpeningALegacyCheckoutUpgradeItOnce) {
  fs::remove(root_ / ".norle/format");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    base::Result<WorkspaceImpl> ws = WorkspaceImpl::open(root_);
    // The notice count travels as one digit, '0' or '1' here, and 'x' reports that the open
    // failed.
    const char count = ws.ok() ? static_cast<char>('0' + ws->notices().size()) : 'x';
    // Leaves through _exit so that the forked copy runs neither the rest of the test program nor
    // its exit handlers.
    _exit(write(pipe_fds[1], &count, 1) == 1 ? 0 : 1);
  }
  // With the parent's write end closed, the read below returns 0 if the child dies silently,
  // instead of waiting forever.
  close(pipe_fds[1]);
  WorkspaceImpl ws = open_local();
  char child_count = '?';
  ASSERT_EQ(read(pipe_fds[0], &child_count, 1), 1);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_NE(child_count, 'x');
  // Whichever process wins the lock holds the one notice: with '0' from the child the parent must
  // have 1, and with '1' it must have 0.
  EXPECT_EQ(ws.notices().size() + static_cast<std::size_t>(child_count - '0'), 1u);
}

// What writers killed mid-write left anywhere under .norle goes when the
// checkout is opened, so the store verifies after any crash; files of the
// checkout in the decision records' folder are the user's.
TEST_F(WorkspaceOpenTest, OpeningClearsAwayWhatKilledWritersLeft) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Once the child is reaped its id belongs to no running process, which is what marks the
  // temporary names built from it as abandoned.
  waitpid(gone, nullptr, 0);
  const std::string suffix =
      ".tmp-" + std::to_string(gone) + "-" + base::Uuid::new_v4().to_string();
  const std::vector<std::string> abandoned = {"objects/files/ab/" + suffix,
                                              "objects/blobs/cd/" + suffix,
                                              "server/workstreams/" + suffix,
                                              "sessions/tester.json" + suffix,
                                              "cache/" + suffix,
                                              "checkout-writes/" + suffix,
                                              suffix};
  // Carries the same suffix as the abandoned files, so only its folder can save it from the sweep.
  const std::string kept = "decisions/D-1.toml" + suffix;
  for (const std::string& rel : abandoned) write_text(root_ / ".norle" / rel, "half");
  write_text(root_ / ".norle" / kept, "a record of the user's");
  const std::vector<std::string> before = tree(root_ / ".norle");

  ASSERT_TRUE(Workspace::open(root_).ok());
  for (const std::string& rel : abandoned) EXPECT_FALSE(fs::exists(root_ / ".norle" / rel)) << rel;
  EXPECT_EQ(read_text(root_ / ".norle" / kept), "a record of the user's");
  // The expected tree is the old one minus the abandoned files; the folders that held them must
  // stay, even when empty.
  std::vector<std::string> folders_kept = before;
  std::erase_if(folders_kept, [&](const std::string& rel) {
    return std::ranges::find(abandoned, rel) != abandoned.end();
  });
  EXPECT_EQ(tree(root_ / ".norle"), folders_kept);
}

TEST_F(WorkspaceOpenTest, NoticesLeaveOnceInPushOrder) {
  WorkspaceImpl ws = open_local();
  EXPECT_THAT(ws.take_notices(), IsEmpty());
  ws.push_notice(NoticeKind::Note, {"a.rs::f"}, "first");
  ws.push_notice(NoticeKind::Adopted, {}, "second");
  // The items can be seen only before take_notices, which hands out texts alone.
  EXPECT_EQ(ws.notices()[0].items, std::vector<std::string>{"a.rs::f"});
  EXPECT_THAT(ws.take_notices(), ElementsAre("first", "second"));
  EXPECT_THAT(ws.take_notices(), IsEmpty());
}

TEST_F(WorkspaceOpenTest, CurrentWorkstreamIsTheSessionsWhenTheBackendKnowsIt) {
  WorkspaceImpl ws = open_local();
  ASSERT_TRUE(
      ws.backend().create_workstream(actor(), store::CreateRequest{"feature", "main", {}}).ok());
  // A known slug is used as it is, while an unknown or empty one falls back to "main".
  const struct {
    std::string slug;
    std::string expected;
  } cases[] = {{"feature", "feature"}, {"unknown", "main"}, {"", "main"}};
  for (const auto& c : cases) {
    save_session(c.slug);
    EXPECT_EQ(ws.current_workstream().value(), c.expected) << c.slug;
  }
  // A session file that does not parse must surface as an error and not fall back to the default
  // workstream.
  write_text(root_ / ".norle/sessions/tester.json", "{");
  EXPECT_EQ(error_of(ws.current_workstream()), "EOF while parsing an object at line 1 column 1");
}

TEST_F(WorkspaceOpenTest, ServerModeActsAsTheTokensUser) {
  WorkspaceImpl ws = open_server();
  EXPECT_EQ(ws.remote(), server_);
  // The remote side's answer replaces "ann" from the environment, while the session part of the
  // actor stays.
  EXPECT_EQ(ws.actor().user, "user-7");
  EXPECT_EQ(ws.actor().session, "tester");

  base::Result<WorkspaceImpl> refused =
      WorkspaceImpl::open(root_, [](std::shared_ptr<const store::Repo> repo) {
        auto backend = std::make_unique<test_support::ScriptedServer>(std::move(repo));
        backend->user_answer = base::Error("token refused");
        // Taken before the backend is moved away; the move hands over ownership only, so the
        // pointer stays good.
        const RemoteSide* remote = backend.get();
        return base::Result<OpenedBackend>(OpenedBackend{std::move(backend), remote});
      });
  EXPECT_EQ(error_of(refused), "token refused");
}

TEST_F(WorkspaceOpenTest, TheCheckoutsModeChoosesTheBackend) {
  EXPECT_EQ(open_local().backend().describe(), "local");
  // The spaces around the mode must not matter.
  write_text(root_ / ".norle/config.json", R"({"mode": " local "})");
  EXPECT_EQ(open_local().backend().describe(), "local");
  write_text(root_ / ".norle/config.json", R"({"mode": "server"})");
  // The test environment sets no token and its home lies in the temporary folder, so server mode
  // finds no login.
  EXPECT_EQ(error_of(WorkspaceImpl::open(root_)),
            "Not logged in: run 'norle login' (or set NORLE_TOKEN) to work with the Norle server "
            "at https://api.norle.dev.");
  for (const char* mode : {"remote", "cloud"}) {
    write_text(root_ / ".norle/config.json", std::string(R"({"mode": ")") + mode + "\"}");
    EXPECT_EQ(error_of(WorkspaceImpl::open(root_)),
              std::string("Unknown workstream mode '") + mode +
                  R"(' in .norle/config.json (expected "local" or "server").)");
  }
}

}  // namespace
}  // namespace norle::workspace
