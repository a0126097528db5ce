// An integration group of the local store: operations carried in from
// elsewhere, applied cleanly or waiting, with the change requests opened
// for the rest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/group_origin.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct IntegrationGroup {
  base::Uuid id;  // also its file name
  std::string workstream;
  GroupOrigin origin;
  // The workstream state the group was made against.
  Hash this_state;
  // The operations that applied without conflict, and whether they were.
  std::vector<Operation> clean_ops;
  bool clean_applied = false;
  // The change requests opened for the conflicts.
  std::vector<base::Uuid> change_requests;
  // The stitch the group waits for.
  std::optional<Hash> waiting_stitch;
  bool open = false;
  base::Timestamp created_at;

  friend bool operator==(const IntegrationGroup&, const IntegrationGroup&) = default;
};

// Every key written, waiting_stitch as null when absent. clean_ops,
// clean_applied, change_requests and waiting_stitch default (also where the
// array form ends early); "open" is required, unlike "clean_applied".
template <std::same_as<IntegrationGroup> G>
constexpr auto describe(json::Tag<G>) {
  using namespace json::schema;
  return record<G>("IntegrationGroup", req("id", &G::id), req("workstream", &G::workstream),
                   req("origin", &G::origin), req("this_state", &G::this_state),
                   def("clean_ops", &G::clean_ops), def("clean_applied", &G::clean_applied),
                   def("change_requests", &G::change_requests),
                   def("waiting_stitch", &G::waiting_stitch), req("open", &G::open),
                   req("created_at", &G::created_at));
}
NORLE_JSON_DECLARE(IntegrationGroup);

}  // namespace norle::protocol
