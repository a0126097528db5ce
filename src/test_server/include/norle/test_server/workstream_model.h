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

#include "norle/protocol/records/history.h"
#include "norle/protocol/records/workstream_info.h"
#include "norle/protocol/states/edits.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/test_server/test_server.h"

namespace norle::test_server {

struct ModelWorkstream {
  std::optional<std::string> parent;
  protocol::WorkstreamSettings settings;
  std::optional<base::Timestamp> archived_at;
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
  void set_parent(const std::string& name, std::optional<std::string> parent);
  void add_promotion(protocol::PromotionRecord promotion);

  std::optional<ModelWorkstream> workstream(const std::string& name) const;
  // The targets claimed and not released, with their lease in seconds.
  std::map<std::string, std::uint64_t> leases() const;

  // The reply to `request`; none for a request the model does not know.
  std::optional<protocol::NorleResponse> answer(const protocol::NorleRequest& request);

  // Every workstream's description, as get_workstream and list_workstreams
  // give it: created by "ada" at a fixed time, no parent head.
  static protocol::WorkstreamInfo info_of(const std::string& name, const ModelWorkstream& ws);

 private:
  // The workstream list and descriptions, creating, archiving and
  // restoring, and the promotions (workstream_directory.cpp). Requires the
  // lock.
  std::optional<protocol::NorleResponse> answer_directory(const protocol::NorleRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, ModelWorkstream> workstreams_;
  std::map<protocol::Hash, protocol::WorkstreamState> states_;
  std::map<std::string, std::uint64_t> leases_;
  std::vector<protocol::PromotionRecord> promotions_;
};

// The fallback that answers from `model`.
Fallback answer_from(std::shared_ptr<WorkstreamModel> model);

}  // namespace norle::test_server
