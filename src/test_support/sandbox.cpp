/*
 * Builds a throwaway home and checkout and enters a private run-time context on top of them. The
 * folders exist before the context is given its home path, and destruction runs backwards: the
 * guard goes first, then this reference to the context, then the folders.
 */
#include "norle/test_support/sandbox.h"

#include "norle/test_support/file_text.h"

namespace norle::test_support {

TempTree::TempTree() : dir_("norle-test") {
  std::filesystem::create_directories(home() / ".norle");
  std::filesystem::create_directories(checkout() / ".norle");
}

void TempTree::write_global_config(std::string_view json) const { write_text(global_file(), json); }

void TempTree::write_checkout_config(std::string_view json) const {
  write_text(checkout_file(), json);
}

namespace {

config::RtEnv with_home(config::RtEnv env, const std::filesystem::path& home) {
  // A HOME passed in by the test is replaced, so the real home is not used by mistake.
  env.insert_or_assign("HOME", home.string());
  return env;
}

}  // namespace

Sandbox::Sandbox(config::RtEnv env, std::shared_ptr<config::RtSink> sink)
    : ctx_(std::make_shared<config::RtContext>("sandbox", with_home(std::move(env), home()),
                                               std::move(sink))),
      guard_(config::rt_enter(ctx_)) {}

}  // namespace norle::test_support
