// What a message between users is about.
#pragma once

#include <optional>
#include <string>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct MessageAnchor {
  std::optional<std::string> workstream;
  std::optional<std::string> path;    // a canonical file key
  std::optional<std::string> symbol;  // a qualified path
  std::optional<Hash> changeset;
  std::optional<base::Uuid> change_request;

  // The parts present, joined by single spaces: "<path>::<symbol>" (or the
  // one of the two that is present), "in '<workstream>'", "change request
  // <short uuid>", "stitch <short hash>". Empty when no field is present.
  std::string describe() const;

  friend bool operator==(const MessageAnchor&, const MessageAnchor&) = default;
};

// Every field may be absent or null and is left out when absent, so an
// anchor without fields is written {}.
template <std::same_as<MessageAnchor> M>
constexpr auto describe(json::Tag<M>) {
  using namespace json::schema;
  return record<M>("MessageAnchor", def("workstream", &M::workstream).omit_if_none(),
                   def("path", &M::path).omit_if_none(), def("symbol", &M::symbol).omit_if_none(),
                   def("changeset", &M::changeset).omit_if_none(),
                   def("change_request", &M::change_request).omit_if_none());
}
NORLE_JSON_DECLARE(MessageAnchor);

}  // namespace norle::protocol
