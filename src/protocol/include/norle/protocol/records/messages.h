// What the server passes between users: messages and the notices that a
// called symbol changed its signature.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/message_anchor.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol {

struct Message {
  base::Uuid id;
  std::string from;
  std::vector<std::string> to;
  // Everyone who receives it, when that differs from `to`.
  std::optional<std::vector<std::string>> recipients;
  std::string body;
  std::optional<MessageAnchor> about;
  std::optional<base::Uuid> reply_to;
  base::Uuid thread;
  base::Timestamp created_at;
  bool read = false;

  friend bool operator==(const Message&, const Message&) = default;
};

// recipients, about and reply_to are left out when absent and read as
// absent when missing or null; read is always written and false when
// missing; the others are required.
template <std::same_as<Message> M>
constexpr auto describe(json::Tag<M>) {
  using namespace json::schema;
  return record<M>("Message", req("id", &M::id), req("from", &M::from), req("to", &M::to),
                   def("recipients", &M::recipients).omit_if_none(), req("body", &M::body),
                   def("about", &M::about).omit_if_none(),
                   def("reply_to", &M::reply_to).omit_if_none(), req("thread", &M::thread),
                   req("created_at", &M::created_at), def("read", &M::read));
}
NORLE_JSON_DECLARE(Message);

// Tells `recipient` that `author` changed the signature of `symbol` in
// `changeset`, and that the recipient's `callers` call it.
struct DependencyNotice {
  base::Uuid id;
  std::string workstream;
  SymbolId symbol;
  Hash changeset;
  std::string author;
  std::string recipient;
  std::vector<SymbolId> callers;
  base::Timestamp created_at;

  friend bool operator==(const DependencyNotice&, const DependencyNotice&) = default;
};

// Every key required and always written.
template <std::same_as<DependencyNotice> N>
constexpr auto describe(json::Tag<N>) {
  using namespace json::schema;
  return record<N>("DependencyNotice", req("id", &N::id), req("workstream", &N::workstream),
                   req("symbol", &N::symbol), req("changeset", &N::changeset),
                   req("author", &N::author), req("recipient", &N::recipient),
                   req("callers", &N::callers), req("created_at", &N::created_at));
}
NORLE_JSON_DECLARE(DependencyNotice);

}  // namespace norle::protocol
