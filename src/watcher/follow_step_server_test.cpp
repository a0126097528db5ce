// The follow step's sync part in a server-mode checkout against the test
// server.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "norle/store/objects/recent_states.h"
#include "norle/watcher/follow_step.h"
#include "server_checkout_test_support.h"

namespace norle::watcher {
namespace {

using FollowStepServerTest = ServerCheckoutTest;

// The shared settings have carrying off here, unlike in the other tests of this fixture, so output
// can come from the sync part alone. The three runs go from a checkout already at the head,
// through two arrivals, back to one with nothing new.
TEST_F(FollowStepServerTest, TheSyncPartReportsWhatArrivedAndTheFilesItWrote) {
  serve({{"a.rs", "fn a() {}\n"}, {"b.rs", "fn b() {}\n"}});
  const auto shared = std::make_shared<WatcherShared>(root(), "laptop",
                                                      config::FollowSettings{std::nullopt, false});
  // Both captures are ended within the call because gtest allows one capturer for each stream at a
  // time: a run that left one open would abort the next.
  const auto run = [&] {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(follow_step(shared, {true, false, false}).ok());
    return Printed{::testing::internal::GetCapturedStdout(),
                   ::testing::internal::GetCapturedStderr()};
  };
  // Nothing arrived and the files already show the head.
  const Printed first = run();
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, "");

  // Each call passes both files, but the first changes only a.rs and the second only b.rs. One
  // sync must therefore report two norles and list a file from each.
  norle({{"a.rs", "fn a() { 1; }\n"}, {"b.rs", "fn b() {}\n"}});
  norle({{"a.rs", "fn a() { 1; }\n"}, {"b.rs", "fn b() { 2; }\n"}});
  const Printed synced = run();
  EXPECT_EQ(synced.err, "");
  EXPECT_EQ(synced.out,
            "📥 received 2 norle(s) in 'main'\n"
            "📥 files on disk updated: a.rs, b.rs\n");
  // The message alone would not prove a write, so the contents are read back from disk.
  EXPECT_EQ(read_text(root() / "a.rs"), "fn a() { 1; }\n");
  EXPECT_EQ(read_text(root() / "b.rs"), "fn b() { 2; }\n");

  // A sync with nothing new prints nothing.
  const Printed quiet = run();
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// Sets only the disk flag and still expects a saved draft: a disk check runs the add part and then
// the carry part.
TEST_F(FollowStepServerTest, TheCarryPartSavesTheDraftForTheOtherDevices) {
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
  const auto shared =
      std::make_shared<WatcherShared>(root(), "laptop", config::FollowSettings{std::nullopt, true});
  // The edit stays inside the body of `a`, which is why the added line names the symbol,
  // `a.rs::a`, and not just the file.
  write_text(root() / "a.rs", "fn a() { mine(); }\n");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Printed inside the capture, so it heads the expected output. It also fills `last_warning()`,
  // which would otherwise be empty from the start and make the final check prove nothing.
  warn_once(*shared, "⚠️  earlier");
  EXPECT_TRUE(follow_step(shared, {false, true, false}).ok());
  const Printed printed{::testing::internal::GetCapturedStdout(),
                        ::testing::internal::GetCapturedStderr()};
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(printed.out,
            "⚠️  earlier\n"
            "📝 Added to your draft: a.rs::a\n"
            "☁️  Your draft in 'main' is saved for your other devices (revision 1).\n");
  // A saved draft lets the last warning be shown again.
  EXPECT_EQ(shared->last_warning().text, "");
}

TEST_F(FollowStepServerTest, ACarryThatFindsTheDraftInStepIsQuietAndDecodesNoState) {
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
  const auto shared =
      std::make_shared<WatcherShared>(root(), "laptop", config::FollowSettings{std::nullopt, true});
  write_text(root() / "a.rs", "fn a() { mine(); }\n");
  // Returns the step's effect together with what it printed, so one comparison covers both.
  // `decoded` is optional and receives the number of states cached during the step.
  const auto run = [&](const FollowFlags& flags, std::size_t* decoded = nullptr) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The cache is shared by the whole process. Without clearing it, states left by setup or an
    // earlier run would count as decoded by this step.
    store::RecentStates::global().clear();
    const base::Result<StepEffect> effect = follow_step(shared, flags);
    if (decoded != nullptr) *decoded = store::RecentStates::global().size();
    const Printed printed{::testing::internal::GetCapturedStdout(),
                          ::testing::internal::GetCapturedStderr()};
    EXPECT_TRUE(effect.ok());
    EXPECT_EQ(printed.err, "");
    // After a failed step there is no effect to read, so `kWorked` fills the pair; the expectation
    // above has already recorded the failure.
    return std::pair(effect.ok() ? *effect : StepEffect::kWorked, printed.out);
  };
  const auto [added, saved] = run({false, true, false});
  EXPECT_EQ(added, StepEffect::kWorked);
  EXPECT_NE(saved.find("(revision 1)."), std::string::npos) << saved;

  std::size_t decoded = 0;
  // The draft was saved by the run before and nothing has changed since, so this carry has nothing
  // to send. `decoded` is filled during this call and must be checked after it.
  EXPECT_EQ(run({false, false, true}, &decoded), std::pair(StepEffect::kQuiet, std::string()));
  EXPECT_EQ(decoded, 0u);
  // A sync works even when nothing arrived.
  EXPECT_EQ(run({true, false, false}), std::pair(StepEffect::kWorked, std::string()));
}

// The wake-up of the add's own draft write, with the drafts folder as the
// step left it: a carry that failed is tried again, one that saved the
// draft is not.
TEST_F(FollowStepServerTest, TheDraftsWakeUpAfterAnAddCarriesOnlyWhatTheLastCarryDidNotSave) {
  // Shared by value with the server's handler, so the flag lives as long as the handler does. It
  // is atomic because the test flips it while the handler may read it from another thread.
  auto refuse = std::make_shared<std::atomic<bool>>(true);
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"},
        [refuse](test_server::TestServerOptions& options) {
          // The new handler is fully built, with the old one moved into its capture, before the
          // assignment replaces `options.fallback`. The old handler can thus still be called from
          // inside the new one.
          options.fallback =
              [refuse, answer = std::move(options.fallback)](const test_server::ReceivedRequest& r)
              -> std::optional<std::vector<test_server::Outgoing>> {
            // None: the test server's error reply.
            if (*refuse && std::holds_alternative<protocol::requests::SaveDraft>(r.request.v))
              return std::nullopt;
            // Requests other than a draft save get the usual answer even while saves are refused,
            // so only the carry fails.
            return answer(r);
          };
        });
  const auto shared =
      std::make_shared<WatcherShared>(root(), "laptop", config::FollowSettings{std::nullopt, true});
  const auto run = [&](const FollowFlags& flags) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(follow_step(shared, flags).ok());
    return Printed{::testing::internal::GetCapturedStdout(),
                   ::testing::internal::GetCapturedStderr()};
  };
  // Only the fourth flag is set: a wake-up from the drafts folder with no disk check, carry or
  // sync asked for.
  const FollowFlags drafts{false, false, false, true};
  const std::string saved =
      "☁️  Your draft in 'main' is saved for your other devices (revision 1).\n";
  write_text(root() / "a.rs", "fn a() { mine(); }\n");
  // The add succeeds and only the save is refused, which leaves a draft on disk that the server
  // does not have. The check is on the start of the output because the server's error text follows
  // it.
  const Printed refused = run({false, true, false});
  EXPECT_TRUE(
      refused.out.starts_with("📝 Added to your draft: a.rs::a\n"
                              "⚠️  Your draft was not carried to your other devices: "))
      << refused.out;

  *refuse = false;
  // No added line appears, as the edit is already in the draft. The revision is 1, so the refused
  // attempt did not use up a number.
  EXPECT_EQ(run(drafts).out, saved);
  // Silence would not show that the server was left alone, so the request count is compared as
  // well.
  const std::size_t requests = server_->recording().requests.size();
  const Printed again = run(drafts);
  EXPECT_EQ(again.out + again.err, "");
  EXPECT_EQ(server_->recording().requests.size(), requests);
}

// A step that saves the draft lets its warnings be shown again: the
// wake-up of that draft's write warns again of the new files the add left
// out, as its add part would, and the next one does not.
TEST_F(FollowStepServerTest, NewFilesLeftOutAreWarnedOfAgainAfterTheDraftIsSaved) {
  serve({{"a.rs", "fn a() {}\n"}}, {"carried_drafts"});
  const auto shared =
      std::make_shared<WatcherShared>(root(), "laptop", config::FollowSettings{std::nullopt, true});
  const auto run = [&](const FollowFlags& flags) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(follow_step(shared, flags).ok());
    return Printed{::testing::internal::GetCapturedStdout(),
                   ::testing::internal::GetCapturedStderr()};
  };
  // 501 is one more than the number of new files a step still adds, so these are left out and
  // a.rs, which is already tracked, is added.
  for (int i = 0; i < 501; ++i) write_text(root() / "out" / std::to_string(i), "generated\n");
  write_text(root() / "a.rs", "fn a() { mine(); }\n");
  const std::string warning = new_files_warning(501) + "\n";
  // The order matters: the warning comes before the save, and the save then clears it as the last
  // warning. That is why the next step may print the same text again.
  EXPECT_EQ(run({false, true, false}).out,
            warning + "📝 Added to your draft: a.rs::a\n" +
                "☁️  Your draft in 'main' is saved for your other devices (revision 1).\n");
  const FollowFlags drafts{false, false, false, true};
  EXPECT_EQ(run(drafts).out, warning);
  // The step before saved nothing, so its warning is still the last one and the same text is held
  // back.
  EXPECT_EQ(run(drafts).out, "");
}

}  // namespace
}  // namespace norle::watcher
