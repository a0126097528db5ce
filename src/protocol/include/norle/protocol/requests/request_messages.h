// Requests about the user and the connection (identity, capabilities,
// names), messages between users, code search and the draft carried
// between the user's devices (see request_workstreams.h for how a request
// is described).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/json/value.h"
#include "norle/protocol/records/message_anchor.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/symbol_id_json.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::requests {

struct Whoami {
  friend bool operator==(const Whoami&, const Whoami&) = default;
};

constexpr auto describe_request(json::Tag<Whoami>) {
  return json::schema::unit_alt<Whoami>("whoami", "Whoami");
}

// The protocol features the client understands.
struct Capabilities {
  bool parts = false;        // messages sent in parts
  bool unavailable = false;  // the error code "unavailable"
  bool resolution_points = false;

  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

template <std::same_as<Capabilities> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("capabilities", "Capabilities", def("parts", &R::parts),
                def("unavailable", &R::unavailable).omit_if_false(),
                def("resolution_points", &R::resolution_points).omit_if_false());
}

// The display names of users, by id.
struct UserNames {
  std::vector<std::string> ids;

  friend bool operator==(const UserNames&, const UserNames&) = default;
};

template <std::same_as<UserNames> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("user_names", "UserNames", req("ids", &R::ids));
}

struct SendMessage {
  std::vector<std::string> to;
  std::string body;
  std::optional<MessageAnchor> about;
  std::optional<base::Uuid> reply_to;  // the message answered

  friend bool operator==(const SendMessage&, const SendMessage&) = default;
};

template <std::same_as<SendMessage> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("send_message", "SendMessage", req("to", &R::to), req("body", &R::body),
                def("about", &R::about).omit_if_none(),
                def("reply_to", &R::reply_to).omit_if_none());
}

// Every member is left out when false or absent.
struct ListMessages {
  bool unread = false;
  bool sent = false;  // the messages the user sent
  std::optional<base::Uuid> thread;
  std::optional<base::Uuid> after;
  std::optional<std::uint32_t> limit;

  friend bool operator==(const ListMessages&, const ListMessages&) = default;
};

template <std::same_as<ListMessages> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("list_messages", "ListMessages", def("unread", &R::unread).omit_if_false(),
                def("sent", &R::sent).omit_if_false(), def("thread", &R::thread).omit_if_none(),
                def("after", &R::after).omit_if_none(), def("limit", &R::limit).omit_if_none());
}

struct MarkMessagesRead {
  std::vector<base::Uuid> ids;
  bool all = false;

  friend bool operator==(const MarkMessagesRead&, const MarkMessagesRead&) = default;
};

template <std::same_as<MarkMessagesRead> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("mark_messages_read", "MarkMessagesRead", def("ids", &R::ids).omit_if_empty(),
                def("all", &R::all).omit_if_false());
}

// Code matching `query`, narrowed to paths and kinds of symbols when they
// are given.
struct SearchCode {
  std::optional<std::string> workstream;
  std::string query;
  std::optional<std::uint32_t> limit;
  std::vector<std::string> paths;
  std::vector<SymbolKind> kinds;

  friend bool operator==(const SearchCode&, const SearchCode&) = default;
};

template <std::same_as<SearchCode> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("search_code", "SearchCode", def("workstream", &R::workstream).omit_if_none(),
                req("query", &R::query), def("limit", &R::limit).omit_if_none(),
                def("paths", &R::paths).omit_if_empty(), def("kinds", &R::kinds).omit_if_empty());
}

// Stores the draft for the user's other devices. `base_rev` is the
// revision of the server's copy the device last saw; `force` stores over a
// newer one. `meta` is the rest of the draft record, carried unchanged.
struct SaveDraft {
  std::string workstream;
  std::string device;
  std::uint64_t base_rev = 0;
  bool force = false;
  Hash base_head;
  std::vector<Operation> ops;
  json::Value meta;

  friend bool operator==(const SaveDraft&, const SaveDraft&) = default;
};

template <std::same_as<SaveDraft> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("save_draft", "SaveDraft", req("workstream", &R::workstream),
                req("device", &R::device), req("base_rev", &R::base_rev),
                def("force", &R::force).omit_if_false(), req("base_head", &R::base_head),
                def("ops", &R::ops), def("meta", &R::meta));
}

struct GetDraft {
  std::string workstream;

  friend bool operator==(const GetDraft&, const GetDraft&) = default;
};

template <std::same_as<GetDraft> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_draft", "GetDraft", req("workstream", &R::workstream));
}

}  // namespace norle::protocol::requests
