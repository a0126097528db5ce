// Test surroundings over the run-time context: a temporary home directory
// and checkout, and a private context installed on the test's thread whose
// environment holds only what the test sets.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "norle/config/run_context.h"
#include "norle/test_support/temp_dir.h"

namespace norle::test_support {

// A temporary folder holding "home/.norle" and "checkout/.norle", removed at
// the end.
class TempTree {
 public:
  TempTree();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path checkout() const { return root() / "checkout"; }
  // The user's and the checkout's config.json.
  std::filesystem::path global_file() const { return home() / ".norle" / "config.json"; }
  std::filesystem::path checkout_file() const { return checkout() / ".norle" / "config.json"; }

  void write_global_config(std::string_view json) const;
  void write_checkout_config(std::string_view json) const;

 private:
  TempDir dir_;
};

// A TempTree and, while this lives, a context on the calling thread whose
// environment is `env` with HOME set to the tree's home, printing to `sink`
// (the process's streams when null).
class Sandbox : public TempTree {
 public:
  explicit Sandbox(config::RtEnv env = {}, std::shared_ptr<config::RtSink> sink = nullptr);

  config::RtContext& ctx() { return *ctx_; }
  const config::RtContextPtr& ctx_ptr() const { return ctx_; }
  void set_env(std::string name, std::string value) {
    ctx_->set_env(std::move(name), std::move(value));
  }
  void unset_env(std::string_view name) { ctx_->remove_env(name); }

 private:
  config::RtContextPtr ctx_;
  config::RtGuard guard_;
};

}  // namespace norle::test_support
