// States built from file texts, for the tests of symbol merges and
// rendering: the object store lives in the checkout's ".norle".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "checkout_test_support.h"
#include "norle/engine/carry_changes.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/store/objects/fs_store.h"

namespace norle::store::testing {

// A small Rust file: a struct, an impl with two methods and a function.
constexpr std::string_view kShape = R"(struct Shape;

impl Shape {
    fn area(&self) -> u32 {
        0
    }

    fn name(&self) -> u32 {
        1
    }
}

fn helper() -> u32 {
    2
}
)";

// `text` with the first `from` replaced by `to`; `from` must be there.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class StatesTest : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    store_.emplace(root_ / ".norle" / "objects");
  }

  // The state of `files`, continuing `base` so that symbol ids carry over.
  protocol::WorkstreamState state(const engine::Contents& files,
                                  const protocol::WorkstreamState* base = nullptr) const {
    base::Result<protocol::WorkstreamState> made =
        base ? engine::state_from_files_on_base(*base, files, *store_)
             : engine::state_from_files(files, *store_);
    EXPECT_TRUE(made.ok()) << made.error().to_string();
    return made.ok() ? *made : protocol::WorkstreamState{};
  }

  // Writes every file of `files` below the root.
  void put(const engine::Contents& files) const {
    for (const auto& [path, bytes] : files) write(path, bytes);
  }

  // What the caller of a render passes: the disk bytes of every path whose
  // file differs between the states.
  engine::Contents disk_between(const protocol::WorkstreamState& rendered,
                                const protocol::WorkstreamState& target) const {
    engine::Contents disk;
    for (const std::string& path : engine::changed_paths(rendered, target)) {
      if (std::filesystem::is_regular_file(root_ / path)) disk.emplace(path, read(path));
    }
    return disk;
  }

  std::optional<FsStore> store_;
};

}  // namespace norle::store::testing
