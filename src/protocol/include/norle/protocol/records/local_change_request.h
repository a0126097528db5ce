// A change request opened in a workstream of the local store: one file in
// the workstream's "change_requests" folder.
#pragma once

#include <string>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"

namespace norle::protocol::local {

struct ChangeRequestRecord {
  // Its id is the file name; its symbol the second sort key of listings.
  ChangeRequest cr;
  std::string workstream;
  // The integration group that opened it.
  base::Uuid group;
  // The first sort key of listings.
  base::Timestamp opened_at;
  std::string opened_by;

  friend bool operator==(const ChangeRequestRecord&, const ChangeRequestRecord&) = default;
};

// Every key written and required.
template <std::same_as<ChangeRequestRecord> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>("ChangeRequestRecord", req("cr", &R::cr), req("workstream", &R::workstream),
                   req("group", &R::group), req("opened_at", &R::opened_at),
                   req("opened_by", &R::opened_by));
}
NORLE_JSON_DECLARE(ChangeRequestRecord);

}  // namespace norle::protocol::local
