// NorleEvent: what the Norle server pushes to a connected watcher unasked,
// internally tagged by "type" ({"type":"draft_carried","workstream":"main",
// "rev":4,"device":"laptop"}).
//
// Events are only read (from the server's envelope, on the text path). A tag
// this system does not know reads as `events::Unknown` whatever the other
// keys hold; a known tag with a malformed body is an error. The order of the
// variant is the protocol's (norled 0 ... draft_carried 10, unknown 11).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/records/change_request.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/messages.h"
#include "norle/protocol/records/resolution.h"
#include "norle/protocol/records/suggestion.h"
#include "norle/protocol/records/workstream_info.h"

namespace norle::protocol {

namespace events {

// A stitch norled into a workstream.
struct Norled {
  NorledEntry entry;
  friend bool operator==(const Norled&, const Norled&) = default;
};

struct MessageReceived {
  Message message;
  friend bool operator==(const MessageReceived&, const MessageReceived&) = default;
};

// A suggestion made on symbols the user owns.
struct SuggestionCreated {
  SuggestionRecord suggestion;
  friend bool operator==(const SuggestionCreated&, const SuggestionCreated&) = default;
};

// A suggestion accepted, rejected or gone stale.
struct SuggestionUpdated {
  SuggestionRecord suggestion;
  friend bool operator==(const SuggestionUpdated&, const SuggestionUpdated&) = default;
};

struct ChangeRequestOpened {
  ChangeRequestRecord change_request;
  friend bool operator==(const ChangeRequestOpened&, const ChangeRequestOpened&) = default;
};

struct ChangeRequestResolved {
  ChangeRequestRecord change_request;
  friend bool operator==(const ChangeRequestResolved&, const ChangeRequestResolved&) = default;
};

// A symbol the user's code calls changed its signature.
struct DependencyNotice {
  protocol::DependencyNotice notice;
  friend bool operator==(const DependencyNotice&, const DependencyNotice&) = default;
};

// The new description of a workstream.
struct WorkstreamChanged {
  WorkstreamInfo workstream;
  friend bool operator==(const WorkstreamChanged&, const WorkstreamChanged&) = default;
};

struct ResolutionPointOpened {
  ResolutionPoint resolution_point;
  friend bool operator==(const ResolutionPointOpened&, const ResolutionPointOpened&) = default;
};

struct ResolutionPointResolved {
  ResolutionPoint resolution_point;
  friend bool operator==(const ResolutionPointResolved&, const ResolutionPointResolved&) = default;
};

// Another device saved revision `rev` of the workstream's carried draft.
struct DraftCarried {
  std::string workstream;
  std::uint64_t rev = 0;
  std::string device;
  friend bool operator==(const DraftCarried&, const DraftCarried&) = default;
};

// Any event of a kind this system does not know.
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

// Every field of every event is required.
template <class E, class M>
constexpr auto record_event(std::string_view tag, std::string_view name, std::string_view key,
                            M E::*member) {
  return json::schema::alt<E>(tag, name, json::schema::req(key, member));
}

constexpr auto describe_event(json::Tag<Norled>) {
  return record_event("norled", "Norled", "entry", &Norled::entry);
}
constexpr auto describe_event(json::Tag<MessageReceived>) {
  return record_event("message_received", "MessageReceived", "message", &MessageReceived::message);
}
constexpr auto describe_event(json::Tag<SuggestionCreated>) {
  return record_event("suggestion_created", "SuggestionCreated", "suggestion",
                      &SuggestionCreated::suggestion);
}
constexpr auto describe_event(json::Tag<SuggestionUpdated>) {
  return record_event("suggestion_updated", "SuggestionUpdated", "suggestion",
                      &SuggestionUpdated::suggestion);
}
constexpr auto describe_event(json::Tag<ChangeRequestOpened>) {
  return record_event("change_request_opened", "ChangeRequestOpened", "change_request",
                      &ChangeRequestOpened::change_request);
}
constexpr auto describe_event(json::Tag<ChangeRequestResolved>) {
  return record_event("change_request_resolved", "ChangeRequestResolved", "change_request",
                      &ChangeRequestResolved::change_request);
}
constexpr auto describe_event(json::Tag<DependencyNotice>) {
  return record_event("dependency_notice", "DependencyNotice", "notice", &DependencyNotice::notice);
}
constexpr auto describe_event(json::Tag<WorkstreamChanged>) {
  return record_event("workstream_changed", "WorkstreamChanged", "workstream",
                      &WorkstreamChanged::workstream);
}
constexpr auto describe_event(json::Tag<ResolutionPointOpened>) {
  return record_event("resolution_point_opened", "ResolutionPointOpened", "resolution_point",
                      &ResolutionPointOpened::resolution_point);
}
constexpr auto describe_event(json::Tag<ResolutionPointResolved>) {
  return record_event("resolution_point_resolved", "ResolutionPointResolved", "resolution_point",
                      &ResolutionPointResolved::resolution_point);
}
template <std::same_as<DraftCarried> E>
constexpr auto describe_event(json::Tag<E>) {
  using namespace json::schema;
  return alt<E>("draft_carried", "DraftCarried", req("workstream", &E::workstream),
                req("rev", &E::rev), req("device", &E::device));
}
constexpr auto describe_event(json::Tag<Unknown>) {
  return json::schema::unit_alt<Unknown>("unknown", "Unknown");
}

}  // namespace events

struct NorleEvent {
  std::variant<events::Norled, events::MessageReceived, events::SuggestionCreated,
               events::SuggestionUpdated, events::ChangeRequestOpened,
               events::ChangeRequestResolved, events::DependencyNotice, events::WorkstreamChanged,
               events::ResolutionPointOpened, events::ResolutionPointResolved, events::DraftCarried,
               events::Unknown>
      v;

  friend bool operator==(const NorleEvent&, const NorleEvent&) = default;
};

template <std::same_as<NorleEvent> E>
constexpr auto describe(json::Tag<E>) {
  return json::schema::tagged_each<E>("NorleEvent", "type",
                                      [](auto tag) { return events::describe_event(tag); })
      .template catch_all<events::Unknown>();
}
NORLE_JSON_DECLARE(NorleEvent);

}  // namespace norle::protocol
