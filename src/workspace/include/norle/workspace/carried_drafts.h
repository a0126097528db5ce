// What Workspace::save_carried comes to. It keeps a session's draft in step
// with the copy the server carries between the user's devices: send it when only this device
// changed it, take the server's when only another device did, and overwrite nothing when both did.
//
// What was last exchanged is kept per session and workstream in
// .norle/carried/<session>/<encoded workstream>.json (config::Exchanged);
// no such record counts as revision 0 and the empty digest. Before a save
// goes out, the revision it is sent on and its digest are kept beside the
// record (<encoded workstream>.sending), so that a save the server took
// whose record was never written still counts as exchanged. Drafts are
// compared by server::carried_draft_digest, so a new time stamp alone is
// no change. The caller holds the session and repository locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "norle/base/time.h"
#include "norle/protocol/states/operation_report.h"

namespace norle::workspace {

// Who saved the server's carried draft, and when.
struct OtherDevice {
  std::string device;
  base::Timestamp updated_at;

  friend bool operator==(const OtherDevice&, const OtherDevice&) = default;
};

struct CarriedOutcome {
  // Local mode, or a server without "carried_drafts".
  struct NotCarried {
    friend bool operator==(const NotCarried&, const NotCarried&) = default;
  };
  // Both sides hold the same draft at `rev`; nothing sent or taken.
  struct InStep {
    std::string workstream;
    std::uint64_t rev = 0;
    friend bool operator==(const InStep&, const InStep&) = default;
  };
  // This session's draft was stored by the server as `rev`.
  struct Saved {
    std::string workstream;
    std::uint64_t rev = 0;
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  // The server's draft of `rev`, saved from `device` (empty when the server
  // holds none), replaced this session's draft; `changes` describes it as
  // carried onto the head.
  struct PickedUp {
    std::string workstream;
    std::string device;
    std::vector<protocol::ReportLine> changes;
    std::uint64_t rev = 0;
    friend bool operator==(const PickedUp&, const PickedUp&) = default;
  };
  // Both drafts changed since the last exchange; nothing was overwritten.
  // `other` is none when the server holds no draft.
  struct Conflict {
    std::string workstream;
    std::optional<OtherDevice> other;
    std::uint64_t rev = 0;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  std::variant<NotCarried, InStep, Saved, PickedUp, Conflict> v;

  friend bool operator==(const CarriedOutcome&, const CarriedOutcome&) = default;
};

}  // namespace norle::workspace
