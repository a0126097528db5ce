// Workstream states built from file contents in a temporary store, for the
// tests of symbol versions and the newer-work checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine_test_support.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"

namespace norle::engine::testing {

class StatesTest : public StoreTest {
 protected:
  protocol::WorkstreamState state(const Contents& contents) {
    return next(protocol::WorkstreamState::from_files({}), contents);
  }
  // The state of `contents`, each file continuing the one `base` holds.
  protocol::WorkstreamState next(const protocol::WorkstreamState& base, const Contents& contents) {
    base::Result<protocol::WorkstreamState> built =
        state_from_files_on_base(base, contents, store());
    EXPECT_TRUE(built.ok()) << built.error().to_string();
    return built.ok() ? *built : protocol::WorkstreamState{};
  }
  const protocol::FileState& file(const protocol::WorkstreamState& s, const std::string& key) {
    return *s.files.at(key);
  }
};

// A hash of 32 equal bytes.
inline protocol::Hash filled_hash(std::uint8_t byte) {
  protocol::Hash hash;
  hash.bytes.fill(byte);
  return hash;
}

inline protocol::SymbolId fn_id(std::string file, std::string qualified_path) {
  return {std::move(file), std::move(qualified_path), protocol::SymbolKind::Function};
}

}  // namespace norle::engine::testing
