// Replies about messages, dependency notices and code search (see
// response_basic.h for how a reply is described).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/code_search.h"
#include "norle/protocol/records/messages.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::responses {

// Holds the replies that bring notices, messages and search hits, each struct followed by the
// description that maps its fields to JSON keys. The lists keep the order they arrive in, and that
// order counts when replies are compared. A reply's position in the NorleResponse variant is set
// there and not by the order here: Notices is 41, while MessageSent is 51.
struct Notices {
  std::vector<DependencyNotice> items;

  friend bool operator==(const Notices&, const Notices&) = default;
};

template <std::same_as<Notices> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("notices", "Notices", req("items", &R::items));
}

struct MessageSent {
  Message message;

  friend bool operator==(const MessageSent&, const MessageSent&) = default;
};

template <std::same_as<MessageSent> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("message_sent", "MessageSent", req("message", &R::message));
}

struct Messages {
  std::vector<Message> messages;
  // Sent as a number of its own; nothing here ties it to the length of `messages`.
  std::uint64_t unread = 0;

  friend bool operator==(const Messages&, const Messages&) = default;
};

template <std::same_as<Messages> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("messages", "Messages", req("messages", &R::messages), req("unread", &R::unread));
}

// The hits of a code search at `head`; `stale` when the index lags behind
// the workstream, `indexing` while it is being built.
struct CodeSearch {
  std::string workstream;
  std::optional<Hash> head;
  bool stale = false;
  bool indexing = false;
  std::vector<CodeHit> hits;

  friend bool operator==(const CodeSearch&, const CodeSearch&) = default;
};

template <std::same_as<CodeSearch> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  // An up-to-date index with no head and no hits gives
  // {"type":"code_search","workstream":"main","hits":[]}: a missing flag reads as false, but
  // "hits" is required even when empty.
  return alt<R>("code_search", "CodeSearch", req("workstream", &R::workstream),
                def("head", &R::head).omit_if_none(), def("stale", &R::stale).omit_if_false(),
                def("indexing", &R::indexing).omit_if_false(), req("hits", &R::hits));
}

}  // namespace norle::protocol::responses
