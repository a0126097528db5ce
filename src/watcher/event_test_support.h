// Events as the server sends them, built for tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/protocol/events/norle_event.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::watcher::test_events {

namespace ev = protocol::events;

// "<8 hex digits>-0000-4000-8000-000000000000".
inline base::Uuid uuid(std::string_view first8) {
  // Needs exactly eight hex digits to give a well-formed UUID. "0a1b2c3d" becomes
  // 0a1b2c3d-0000-4000-8000-000000000000, and the notices show those first eight digits as the
  // short id.
  return base::Uuid::parse(std::string(first8) + "-0000-4000-8000-000000000000").value();
}

// A hash whose short form is predictable only through short_hash.
inline protocol::Hash hash(std::string_view seed) { return protocol::hash_bytes(seed); }

// The kind is fixed to Function, so tests vary only file and path. "src/a.rs" and "go" appear in
// notices as src/a.rs::go.
inline protocol::SymbolId symbol(std::string file, std::string path) {
  return {std::move(file), std::move(path), protocol::SymbolKind::Function};
}

// Leaving out `about` is not the same value as passing a default MessageAnchor, and tests use
// both. The id is fixed, so two messages built here share it.
inline protocol::NorleEvent message(std::string from, std::string body,
                                    std::optional<protocol::MessageAnchor> about = std::nullopt) {
  protocol::Message m;
  m.id = uuid("0a1b2c3d");
  m.from = std::move(from);
  m.to = {"ada"};
  m.body = std::move(body);
  m.about = std::move(about);
  // The message is the start of its own thread, so the thread id equals the message id.
  m.thread = m.id;
  return {ev::MessageReceived{std::move(m)}};
}

// The changeset is always the hash of "changeset", whatever the other arguments, so a test can
// compute its short form from that seed.
inline protocol::NorledEntry norled_entry(std::string workstream, protocol::NorleKind kind,
                                          std::string author = "bob") {
  protocol::NorledEntry entry;
  entry.workstream = std::move(workstream);
  entry.changeset = hash("changeset");
  entry.kind = kind;
  entry.author = std::move(author);
  // Copied from the entry, not from the parameter, which was moved from on the line before.
  entry.actor = entry.author;
  return entry;
}

inline protocol::NorleEvent norled(std::string workstream, protocol::NorleKind kind) {
  return {ev::Norled{norled_entry(std::move(workstream), kind)}};
}

// Pass the state to choose the notice: an accepted, rejected or stale suggestion is worded
// differently, and the author and owner decide who is told.
inline protocol::SuggestionRecord suggestion(std::string author, std::string owner,
                                             protocol::SuggestionState state) {
  protocol::SuggestionRecord record;
  // A reference into the record, so the assignments below fill in what is returned.
  protocol::Suggestion& s = record.suggestion;
  s.id = uuid("5e6f7a8b");
  s.workstream = "main";
  s.author = std::move(author);
  s.owner = std::move(owner);
  s.intent = "Faster loop";
  s.state = std::move(state);
  // Out of order and repeated: the notice sorts them and names each once.
  s.ops = {
      {protocol::Operation::SymbolEdit{
          symbol("src/b.rs", "run"), hash("b"), "fn run() {}", {}, {}}},
      {protocol::Operation::SymbolEdit{symbol("src/a.rs", "go"), hash("a"), "fn go() {}", {}, {}}},
      {protocol::Operation::SymbolEdit{
          symbol("src/b.rs", "run"), hash("b"), "fn run() {}", {}, {}}},
  };
  return record;
}

// The workstream is kept on the record and not on the request inside it. The assignee is carol, so
// a notice shown to ada depends on the workstream and not on being assigned.
inline protocol::ChangeRequestRecord change_request(std::string workstream) {
  protocol::ChangeRequestRecord record;
  record.request.id = uuid("c0ffee00");
  record.request.symbol = symbol("src/a.rs", "go");
  record.request.assignee = "carol";
  record.workstream = std::move(workstream);
  return record;
}

// Leaves the copy and the resolver unset; a test that needs one sets it on the returned point.
inline protocol::ResolutionPoint resolution_point(std::string owner, std::string author) {
  protocol::ResolutionPoint point;
  point.id = uuid("d00dfeed");
  // Notices name the point by this tag, not by the id above.
  point.tag = "rp-7";
  point.workstream = "main";
  point.symbol = symbol("src/a.rs", "go");
  point.owner = std::move(owner);
  point.author = std::move(author);
  return point;
}

inline protocol::NorleEvent draft_carried(std::string workstream, std::string device) {
  return {ev::DraftCarried{std::move(workstream), 4, std::move(device)}};
}

}  // namespace norle::watcher::test_events
