// Test surroundings of the store: a checkout in a temporary folder with a
// private run-time context, and lock holders in child processes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "norle/config/run_context.h"
#include "norle/protocol/values/hash.h"
#include "norle/store/objects/repo.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::store::test_support {

// A hash for the records that name one, and its text.
inline const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline const protocol::Hash kHash = *protocol::Hash::from_hex(kHex);

// The hash whose 64 hex digits are all `digit`.
inline protocol::Hash digits_hash(char digit) {
  return *protocol::Hash::from_hex(std::string(64, digit));
}

using norle::test_support::read_text;
using norle::test_support::write_text;

// What the core library prints on the error stream, kept.
class StderrSink : public config::RtSink {
 public:
  void write(bool is_stderr, std::string_view bytes) override {
    if (is_stderr) text.append(bytes);
  }
  std::string text;
};

// A temporary checkout root (no .norle in it) and a run-time context on
// the test's thread whose environment holds only what the test sets.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ =
        std::make_shared<config::RtContext>("store-test", config::RtEnv{{"NORLE_AGENT", "tester"}});
    guard_.emplace(config::rt_enter(ctx_));
  }
  void TearDown() override { guard_.reset(); }

  void set_env(std::string name, std::string value) {
    ctx_->set_env(std::move(name), std::move(value));
  }

  norle::test_support::TempDir temp_{"norle-store"};
  const std::filesystem::path root_ = temp_.path();
  config::RtContextPtr ctx_;
  std::optional<config::RtGuard> guard_;
};

// StoreTest with a repository handle on its checkout.
class RepoTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo_ = std::make_unique<Repo>(root_);
  }
  std::unique_ptr<Repo> repo_;
};

// A child process that runs `take` (which takes a lock and keeps it in
// what it returns) and reports whether it succeeded. The child then holds
// the lock until it is killed, or with `release_after` set until that much
// time has passed, when it drops what `take` returned and exits.
class Holder {
 public:
  using Take = std::function<std::shared_ptr<void>()>;

  explicit Holder(Take take,
                  std::chrono::milliseconds release_after = std::chrono::milliseconds(-1)) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      std::shared_ptr<void> held = take();
      const char byte = held ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      if (release_after.count() < 0) {
        for (;;) pause();
      }
      usleep(static_cast<useconds_t>(release_after.count()) * 1000);
      held.reset();
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    taken_ = pid_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
  }
  ~Holder() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool taken() const { return taken_; }
  pid_t pid() const { return pid_; }

  // Kills the child with SIGKILL and waits for it to end.
  void kill_now() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for the child to end by itself; its exit status.
  int wait_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool taken_ = false;
};

// Wraps a lock guard result for Holder: the guard kept alive, or null when
// taking the lock failed.
template <class Guard>
std::shared_ptr<void> keep(base::Result<Guard> guard) {
  if (!guard.ok()) return nullptr;
  return std::make_shared<Guard>(std::move(guard).value());
}

}  // namespace norle::store::test_support
