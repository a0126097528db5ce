// Test surroundings: a private run-time context installed on the test's
// thread (its environment holds only what the test sets, HOME pointing into
// a temporary directory) and a checkout with a .norle folder beside it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "norle/config/rt.h"

namespace norle::config {

class Sandbox {
 public:
  Sandbox()
      : root_(make_temp_dir()),
        home_(root_ / "home"),
        checkout_(root_ / "checkout"),
        ctx_(std::make_shared<RtContext>("sandbox", RtEnv{{"HOME", home_.string()}})),
        guard_(rt_enter(ctx_)) {
    std::filesystem::create_directories(home_ / ".norle");
    std::filesystem::create_directories(checkout_ / ".norle");
  }
  ~Sandbox() { std::filesystem::remove_all(root_); }

  RtContext& ctx() { return *ctx_; }
  void set_env(std::string name, std::string value) {
    ctx_->set_env(std::move(name), std::move(value));
  }
  void unset_env(std::string_view name) { ctx_->remove_env(name); }

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& checkout() const { return checkout_; }
  std::filesystem::path global_file() const { return home_ / ".norle" / "config.json"; }
  std::filesystem::path checkout_file() const { return checkout_ / ".norle" / "config.json"; }

  void write_global(std::string_view text) { write(global_file(), text); }
  void write_checkout(std::string_view text) { write(checkout_file(), text); }

  static void write(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norle-config-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return pattern;
  }

  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path checkout_;
  RtContextPtr ctx_;
  RtGuard guard_;
};

}  // namespace norle::config
