#include "norle/config/run_context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace norle::config {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Records what the core library printed through a context.
class RecordingSink final : public RtSink {
 public:
  void write(bool is_stderr, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(is_stderr, std::string(bytes));
  }
  std::vector<std::pair<bool, std::string>> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<bool, std::string>> writes_;
};

// A process variable that exists only for the test.
class ProcessVar {
 public:
  ProcessVar(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ProcessVar() { unsetenv(name_); }

 private:
  const char* name_;
};

bool is_error(const base::Result<std::string>& r, EnvVarError::Kind kind) {
  if (r.ok()) return false;
  const auto* e = r.error().find<EnvVarError>();
  return e != nullptr && e->kind() == kind;
}

TEST(RtEnv, WithoutContextReadsTheProcessEnvironment) {
  ProcessVar text("NORLE_RT_TEST_TEXT", "plain");
  ProcessVar raw("NORLE_RT_TEST_RAW", "caf\xE9");
  ASSERT_EQ(rt_current(), nullptr);

  base::Result<std::string> plain = rt_env_var("NORLE_RT_TEST_TEXT");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "plain");
  EXPECT_TRUE(is_error(rt_env_var("NORLE_RT_TEST_RAW"), EnvVarError::Kind::NotUnicode));
  EXPECT_EQ(rt_env_var_os("NORLE_RT_TEST_RAW"), "caf\xE9");
  EXPECT_TRUE(is_error(rt_env_var("NORLE_RT_TEST_UNSET"), EnvVarError::Kind::NotPresent));
  EXPECT_EQ(rt_env_var_os("NORLE_RT_TEST_UNSET"), std::nullopt);
}

TEST(RtEnv, WithContextSeesOnlyTheContextsVariables) {
  ProcessVar process("NORLE_RT_TEST_PROCESS", "from process");
  auto ctx = std::make_shared<RtContext>("ctx", RtEnv{{"ONLY_HERE", "yes"}, {"RAW", "\xFF"}});
  {
    RtGuard guard = rt_enter(ctx);
    EXPECT_TRUE(is_error(rt_env_var("NORLE_RT_TEST_PROCESS"), EnvVarError::Kind::NotPresent));
    EXPECT_EQ(rt_env_var_os("NORLE_RT_TEST_PROCESS"), std::nullopt);
    EXPECT_EQ(rt_env_var_os("ONLY_HERE"), "yes");
    EXPECT_TRUE(is_error(rt_env_var("RAW"), EnvVarError::Kind::NotUnicode));

    ctx->set_env("LATER", "set");
    EXPECT_EQ(rt_env_var_os("LATER"), "set");
    ctx->remove_env("ONLY_HERE");
    EXPECT_EQ(rt_env_var_os("ONLY_HERE"), std::nullopt);
  }
  EXPECT_EQ(rt_env_var_os("NORLE_RT_TEST_PROCESS"), "from process");
}

TEST(RtContext, ForThreadCopiesPathAndEnvironmentOnly) {
  auto sink = std::make_shared<RecordingSink>();
  RtContext original("embedder", RtEnv{{"A", "1"}}, sink, {true, true, true});
  RtContextPtr copy = RtContext::for_thread(original);

  EXPECT_EQ(copy->path(), "embedder");
  EXPECT_EQ(copy->sink(), nullptr);
  EXPECT_EQ(copy->terminal(), (RtContext::Terminal{false, false, false}));
  original.set_env("B", "2");
  copy->set_env("A", "changed");
  EXPECT_THAT(rt_env_snapshot(original), ElementsAre(Pair("A", "1"), Pair("B", "2")));
  EXPECT_THAT(rt_env_snapshot(*copy), ElementsAre(Pair("A", "changed")));
}

TEST(RtSlot, EnterAndGuardsNestAndRestoreTheFlag) {
  auto a = std::make_shared<RtContext>("a", RtEnv{});
  auto b = std::make_shared<RtContext>("b", RtEnv{});
  rt_set_stdout_to_stderr(true);
  {
    RtGuard outer = rt_enter(a);
    EXPECT_EQ(rt_current(), a);
    EXPECT_FALSE(rt_stdout_to_stderr());
    rt_set_stdout_to_stderr(true);
    {
      RtGuard inner = rt_enter(b);
      EXPECT_EQ(rt_current(), b);
      EXPECT_FALSE(rt_stdout_to_stderr());
      RtGuard moved = std::move(inner);  // the moved-from guard restores nothing
    }
    EXPECT_EQ(rt_current(), a);
    EXPECT_TRUE(rt_stdout_to_stderr());
    rt_set_stdout_to_stderr(false);
  }
  EXPECT_EQ(rt_current(), nullptr);
  EXPECT_TRUE(rt_take_stdout_to_stderr());
  EXPECT_FALSE(rt_stdout_to_stderr());

  EXPECT_EQ(rt_replace_current(a), nullptr);
  rt_restore(nullptr, false);
  EXPECT_EQ(rt_current(), nullptr);
}

TEST(RtPrint, SinkGetsWholeTextsOnTheChosenStream) {
  struct Case {
    bool is_stderr;
    bool flag;
    bool newline;
    bool want_stderr;
    std::string want;
  };
  const Case cases[] = {
      {false, false, true, false, "hello\n"}, {false, false, false, false, "hello"},
      {true, false, true, true, "hello\n"},   {false, true, true, true, "hello\n"},
      {true, true, false, true, "hello"},
  };
  for (const Case& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    RtGuard guard = rt_enter(std::make_shared<RtContext>("p", RtEnv{}, sink));
    rt_set_stdout_to_stderr(c.flag);
    rt_print(c.is_stderr, "hello", c.newline);
    EXPECT_THAT(sink->writes(), ElementsAre(Pair(c.want_stderr, c.want)))
        << c.is_stderr << c.flag << c.newline;
  }
  auto sink = std::make_shared<RecordingSink>();
  RtGuard guard = rt_enter(std::make_shared<RtContext>("p", RtEnv{}, sink));
  rt_eprint("warned", true);
  EXPECT_THAT(sink->writes(), ElementsAre(Pair(true, "warned\n")));
}

TEST(RtPrint, WithoutSinkPrintsOnProcessStreamsHonouringTheFlag) {
  auto printed = [](bool is_stderr, bool flag) {
    rt_set_stdout_to_stderr(flag);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rt_print(is_stderr, "line", true);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    rt_set_stdout_to_stderr(false);
    return std::make_pair(out, err);
  };
  // No context.
  EXPECT_EQ(printed(false, false), std::make_pair(std::string("line\n"), std::string()));
  EXPECT_EQ(printed(false, true), std::make_pair(std::string(), std::string("line\n")));
  EXPECT_EQ(printed(true, false), std::make_pair(std::string(), std::string("line\n")));
  // A context without a sink.
  RtGuard guard = rt_enter(std::make_shared<RtContext>("p", RtEnv{}));
  EXPECT_EQ(printed(false, false), std::make_pair(std::string("line\n"), std::string()));
  EXPECT_EQ(printed(false, true), std::make_pair(std::string(), std::string("line\n")));
}

TEST(RtPrint, ProcessStreamsGetNoControlCharactersButLineEnds) {
  testing::internal::CaptureStderr();
  rt_eprint("server says \x1b]0;title\x07\x1b[2J\r\nnext line", true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "server says \\x1b]0;title\\x07\\x1b[2J\\x0d\nnext line\n");
}

TEST(RtTerminal, ContextAnswersForItsStreams) {
  RtGuard guard = rt_enter(
      std::make_shared<RtContext>("t", RtEnv{}, nullptr, RtContext::Terminal{false, true, false}));
  EXPECT_FALSE(rt_is_terminal(0));
  EXPECT_TRUE(rt_is_terminal(1));
  EXPECT_FALSE(rt_is_terminal(2));
  EXPECT_FALSE(rt_is_terminal(3));
  EXPECT_FALSE(rt_is_terminal(-1));
  RtGuard copy = rt_enter(RtContext::for_thread(*rt_current()));
  EXPECT_FALSE(rt_is_terminal(1));
}

TEST(RtThreads, TwoThreadsWithDifferentContextsStayApart) {
  constexpr int kRounds = 200;
  std::latch both_installed(2);
  auto run = [&](const std::string& name, const std::shared_ptr<RecordingSink>& sink,
                 std::vector<std::string>& seen) {
    RtGuard guard = rt_enter(std::make_shared<RtContext>(name, RtEnv{{"WHO", name}}, sink));
    both_installed.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      base::Result<std::string> who = rt_env_var("WHO");
      seen.push_back(who.ok() ? *who : "<none>");
      rt_print(false, name, false);
    }
  };
  auto sink_a = std::make_shared<RecordingSink>();
  auto sink_b = std::make_shared<RecordingSink>();
  std::vector<std::string> seen_a, seen_b;
  std::thread a(run, "a", sink_a, std::ref(seen_a));
  std::thread b(run, "b", sink_b, std::ref(seen_b));
  a.join();
  b.join();

  EXPECT_EQ(seen_a, std::vector<std::string>(kRounds, "a"));
  EXPECT_EQ(seen_b, std::vector<std::string>(kRounds, "b"));
  EXPECT_EQ(sink_a->writes(), (std::vector<std::pair<bool, std::string>>(kRounds, {false, "a"})));
  EXPECT_EQ(sink_b->writes(), (std::vector<std::pair<bool, std::string>>(kRounds, {false, "b"})));
  EXPECT_EQ(rt_current(), nullptr);  // the test's own thread never had one
}

}  // namespace
}  // namespace norle::config
