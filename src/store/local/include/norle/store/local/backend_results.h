// What the stitching, inheritance, integration and promotion operations of
// a repository backend hand back, and the integration a caller asks to
// record. Both backends use these forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/records/integration_group.h"
#include "norle/protocol/records/local_change_request.h"
#include "norle/protocol/records/rejection.h"
#include "norle/protocol/records/workstream_meta.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/symbol.h"
#include "norle/protocol/values/hash.h"

namespace norle::store {

using ChangeRequestRecords = std::vector<protocol::local::ChangeRequestRecord>;

// What a child workstream took in from its parent.
struct InheritOutcome {
  std::string workstream;
  std::string parent;
  // The changesets norled into the child, in order.
  std::vector<protocol::Hash> inherited;
  // Opened in the child.
  ChangeRequestRecords change_requests;
  // Parent entries not yet taken in, for a child that inherits manually.
  std::uint64_t behind = 0;
};

struct NorledReport {
  std::string workstream;
  protocol::local::NorledEntry entry;
  // The symbols whose signature changed.
  std::vector<protocol::SymbolId> signature_changes;
  // The children that took the change in.
  std::vector<InheritOutcome> children;
  // Opened for held-back parts of the stitch.
  ChangeRequestRecords change_requests;
  // The stitch was sealed on another head than the workstream had.
  bool carried_forward = false;
  bool duplicate = false;
};

// Every operation of the stitch touched newer work of others: all of it
// became change requests and nothing was norled.
struct StitchRouted {
  ChangeRequestRecords change_requests;
};

struct StitchRejected {
  std::string reason;
  std::vector<protocol::SymbolId> symbols;
  std::optional<protocol::RejectDetail> detail;
};

using StitchResult = std::variant<NorledReport, StitchRouted, StitchRejected>;

// What became of one promoted stitch.
struct PromotedItem {
  struct Norled {
    protocol::Hash stitch;
    protocol::Hash changeset;  // norled into the target
  };
  struct AlreadyPresent {
    protocol::Hash stitch;
  };
  struct Waiting {
    protocol::Hash stitch;
    ChangeRequestRecords change_requests;  // opened in the target
  };
  struct Rejected {
    protocol::Hash stitch;
    std::string reason;
  };
  std::variant<Norled, AlreadyPresent, Waiting, Rejected> v;
};

struct PromoteReport {
  // One a stitch, in the order given.
  std::vector<PromotedItem> items;
  // The target's children that took in the promoted changes.
  std::vector<InheritOutcome> inherited;
};

// Who wrote the other side of the change requests of an integration.
struct OtherSideSource {
  struct None {};
  // Every other side was written by this changeset.
  struct Stitch {
    protocol::Hash changeset;
  };
  // The acting user's private draft.
  struct Draft {};
  std::variant<None, Stitch, Draft> v;
};

struct IntegrationRequest {
  std::string workstream;
  std::vector<protocol::Operation> clean_ops;
  std::vector<protocol::ChangeRequest> change_requests;
  protocol::GroupOrigin origin;
  protocol::Hash this_state;
  bool clean_applied = false;
  std::optional<protocol::Hash> waiting_stitch;
  OtherSideSource other_side;
};

struct RecordedIntegration {
  // The saved group, whose id the caller keeps.
  protocol::IntegrationGroup group;
  ChangeRequestRecords change_requests;
};

}  // namespace norle::store
