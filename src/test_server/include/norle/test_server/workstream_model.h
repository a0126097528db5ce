// A small in-memory Norle server behind the test server's script:
// workstreams with a head and a history, the states they reached, one
// carried draft per workstream with its revision, and claim leases.
// Thread-safe: the server's thread answers while a test adds or looks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "norle/protocol/edits.h"
#include "norle/protocol/history.h"
#include "norle/protocol/workstream_state.h"
#include "norle/test_server/test_server.h"

namespace norle::test_server {

struct ModelWorkstream {
  protocol::Hash head;
  std::uint64_t seq = 0;
  std::vector<protocol::NorledChange> history;  // oldest first
  std::uint64_t draft_rev = 0;                  // 0: never saved
  std::optional<protocol::CarriedDraft> draft;
};

class WorkstreamModel {
 public:
  static constexpr std::uint64_t kDefaultLeaseSecs = 300;

  void add_workstream(const std::string& name, const protocol::Hash& head);
  void add_state(const protocol::Hash& id, protocol::WorkstreamState state);
  // Appends `change` to its workstream's history; the head moves to its
  // head_after and seq to its seq.
  void add_change(protocol::NorledChange change);

  std::optional<ModelWorkstream> workstream(const std::string& name) const;
  // The targets claimed and not released, with their lease in seconds.
  std::map<std::string, std::uint64_t> leases() const;

  // The reply to `request`; none for a request the model does not know.
  std::optional<protocol::NorleResponse> answer(const protocol::NorleRequest& request);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ModelWorkstream> workstreams_;
  std::map<protocol::Hash, protocol::WorkstreamState> states_;
  std::map<std::string, std::uint64_t> leases_;
};

// The fallback that answers from `model`.
Fallback answer_from(std::shared_ptr<WorkstreamModel> model);

}  // namespace norle::test_server
