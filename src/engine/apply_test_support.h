// Helpers for the tests of applying operations.
#pragma once

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "norle/engine/apply.h"
#include "norle/engine/state_build.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine::testing {

inline protocol::SymbolId sym(std::string file, std::string q,
                              protocol::SymbolKind kind = protocol::SymbolKind::Function) {
  return {std::move(file), std::move(q), kind};
}

class ApplyTest : public StoreTest {
 protected:
  protocol::WorkstreamState state_of(const Contents& contents) {
    base::Result<protocol::WorkstreamState> state = state_from_files(contents, store());
    EXPECT_TRUE(state.ok()) << state.error().to_string();
    return state.ok() ? std::move(*state) : protocol::WorkstreamState{};
  }

  base::Result<protocol::WorkstreamState> apply(const protocol::WorkstreamState& state,
                                                const std::vector<protocol::Operation>& ops) {
    return apply_ops(state, ops, store());
  }

  // The files of the state applied to, or the error's text.
  std::string applied_text(const protocol::WorkstreamState& state,
                           const std::vector<protocol::Operation>& ops) {
    base::Result<protocol::WorkstreamState> applied = apply(state, ops);
    if (!applied.ok()) return "error: " + apply_text(applied.error());
    std::string out;
    for (const auto& [key, file] : applied->files) out += "[" + key + "]\n" + file->render();
    return out;
  }

  // A state of one file at `key` held as a blob the store lacks.
  static protocol::WorkstreamState unstored_blob_state(const std::string& key) {
    protocol::FileState binary;
    binary.path = key;
    binary.status = protocol::FileStatus::Binary;
    binary.blob = protocol::hash_bytes("\xFF not stored: " + key);
    return protocol::WorkstreamState::from_files(
        {{key, std::make_shared<protocol::FileState>(std::move(binary))}});
  }

  // The segment of `id` in the state's file, which must exist.
  static const protocol::Segment& segment_of(const protocol::WorkstreamState& state,
                                             const protocol::SymbolId& id) {
    const protocol::Segment* s = state.files.at(id.file)->find_segment(id);
    EXPECT_NE(s, nullptr) << id.label();
    static const protocol::Segment kNone;
    return s ? *s : kNone;
  }
};

}  // namespace norle::engine::testing
