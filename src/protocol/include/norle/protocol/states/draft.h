// The draft of one session in one workstream: the edits not yet stitched,
// the head they apply to, and the bookkeeping around them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

// The version of one symbol as the draft's author saw it: the content hash
// of its segment (with the children) and its body hash; both the file hash
// for a whole-file symbol.
struct SeenVersion {
  Hash whole;
  Hash body;

  friend bool operator==(const SeenVersion&, const SeenVersion&) = default;
};

template <std::same_as<SeenVersion> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("SeenVersion", req("whole", &S::whole), req("body", &S::body));
}
NORLE_JSON_DECLARE(SeenVersion);

// One suggestion the draft waits on. `targets` maps "<file>" or
// "<file>::<qualified_path>" to the hash it had, if any.
struct Awaiting {
  base::Uuid suggestion;
  std::string owner;
  std::string workstream;
  std::map<std::string, std::optional<Hash>> targets;
  std::string intent;
  std::optional<std::string> why;

  friend bool operator==(const Awaiting&, const Awaiting&) = default;
};

// Every key is written ("why" as null when absent); every key but "why" is
// required, and the array form must hold all six.
template <std::same_as<Awaiting> A>
constexpr auto describe(json::Tag<A>) {
  using namespace json::schema;
  return record<A>("Awaiting", req("suggestion", &A::suggestion), req("owner", &A::owner),
                   req("workstream", &A::workstream), req("targets", &A::targets),
                   req("intent", &A::intent), opt("why", &A::why));
}
NORLE_JSON_DECLARE(Awaiting);

struct Draft {
  // The state id the operations apply to.
  Hash base_head;
  std::vector<Operation> ops;
  // Integration group ids.
  std::vector<base::Uuid> groups;
  // Changeset ids.
  std::vector<Hash> reverts;
  std::vector<Awaiting> awaiting;
  base::Timestamp updated_at;
  // By symbol label.
  std::map<std::string, SeenVersion> seen;

  // An empty draft on `base_head`, updated now.
  static Draft create(const Hash& base_head);

  friend bool operator==(const Draft&, const Draft&) = default;
};

// "base_head", "ops" and "updated_at" are always written and "base_head"
// and "updated_at" required; the lists and "seen" are left out when empty
// and read as empty when absent, also at the end of the array form.
template <std::same_as<Draft> D>
constexpr auto describe(json::Tag<D>) {
  using namespace json::schema;
  return record<D>("Draft", req("base_head", &D::base_head), def("ops", &D::ops),
                   def("groups", &D::groups).omit_if_empty(),
                   def("reverts", &D::reverts).omit_if_empty(),
                   def("awaiting", &D::awaiting).omit_if_empty(), req("updated_at", &D::updated_at),
                   def("seen", &D::seen).omit_if_empty());
}
NORLE_JSON_DECLARE(Draft);

}  // namespace norle::protocol
