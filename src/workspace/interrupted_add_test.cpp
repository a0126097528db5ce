// An add killed between writing the draft and recording what the files on
// disk show: the next step finishes the record, so that a file the user
// deletes or puts back afterwards is taken as that edit, not written again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "norle/store/checkout/session_file.h"
#include "workspace_impl.h"
#include "workspace_test_support.h"

namespace {

// Set in a forked child only: once a file whose path ends in `armed_by`
// is put in place, the next rename onto a path that ends in `kill_at`
// kills the process before it happens, as a crash at that point would.
struct KillAtRename {
  const char* armed_by;
  const char* kill_at;
  bool armed = false;
};
KillAtRename* kill_at_rename = nullptr;

}  // namespace

// Every rename of this test binary and of the libraries it loads comes here.
extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (KillAtRename* kill = kill_at_rename) {
    if (kill->armed && std::string_view(to).ends_with(kill->kill_at)) raise(SIGKILL);
    const int renamed = real(from, to);
    if (std::string_view(to).ends_with(kill->armed_by)) kill->armed = true;
    return renamed;
  }
  return real(from, to);
}

namespace norle::workspace {
namespace {

namespace fs = std::filesystem;
using test_support::python_functions;
using test_support::read_text;
using test_support::write_text;

class InterruptedAddTest : public test_support::WorkspaceTest {
 protected:
  void add_all() {
    WorkspaceImpl ws = open_local();
    ASSERT_TRUE(ws.acquire_locks().ok());
    const base::Result<AddReport> added = ws.add({});
    ASSERT_TRUE(added.ok()) << test_support::error_of(added);
  }

  // Runs an add in a child that is killed as it puts the session file in
  // place, after the draft is written.
  void add_killed_before_the_session_record() {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static KillAtRename after_the_draft{"/.norle/drafts/tester/main.json",
                                          "/.norle/sessions/tester.json"};
      kill_at_rename = &after_the_draft;
      WorkspaceImpl ws = open_local();
      if (ws.acquire_locks().ok()) (void)ws.add({});
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the add never put the session file in place";
  }
};

TEST_F(InterruptedAddTest, EditsMadeAfterTheKillAreTakenNotOverwritten) {
  make_head({{"a.py", python_functions(1, 2)}});
  write_text(root_ / "a.py", python_functions(1, 2));
  add_all();

  // Killed while adding a new file and an edit: both are in the draft.
  write_text(root_ / "b.txt", "new\n");
  write_text(root_ / "a.py", python_functions(5, 2));
  add_killed_before_the_session_record();
  ASSERT_TRUE(stored_draft("tester").has_value());

  // The user then deletes the new file and puts the edit back.
  fs::remove(root_ / "b.txt");
  write_text(root_ / "a.py", python_functions(1, 2));
  add_all();

  EXPECT_FALSE(fs::exists(root_ / "b.txt"));
  EXPECT_EQ(read_text(root_ / "a.py"), python_functions(1, 2));
  EXPECT_FALSE(stored_draft("tester").has_value());
  EXPECT_FALSE(fs::exists(store::pending_render_path(store::SessionKey{root_, "tester"})));
}

TEST_F(InterruptedAddTest, ARecordWhoseDraftWasNeverWrittenIsDropped) {
  make_head({{"a.py", python_functions(1, 2)}});
  write_text(root_ / "a.py", python_functions(1, 2));
  add_all();
  const store::SessionKey key{root_, "tester"};
  const std::string session = read_text(store::session_file_path(key));

  // As left by an add killed before its draft was written.
  write_text(root_ / "b.txt", "new\n");
  protocol::Draft other = protocol::Draft::create(test_support::hash_of('1'));
  ASSERT_TRUE(store::save_pending_render(
                  key, store::PendingRender{"main", store::draft_object_id(other),
                                            test_support::hash_of('2'), test_support::hash_of('1')})
                  .ok());
  {
    WorkspaceImpl ws = open_local();
    ASSERT_TRUE(ws.acquire_locks().ok());
  }
  EXPECT_FALSE(fs::exists(store::pending_render_path(key)));
  EXPECT_EQ(read_text(store::session_file_path(key)), session);

  // The new file is still an edit to add.
  add_all();
  EXPECT_TRUE(fs::exists(root_ / "b.txt"));
  EXPECT_TRUE(stored_draft("tester").has_value());
}

}  // namespace
}  // namespace norle::workspace
