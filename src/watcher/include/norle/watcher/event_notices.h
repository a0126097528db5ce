// The console notices the main loop prints for the server's events.
//
// Every text that came from the server (names, message bodies, intents,
// reasons, tags, symbols) reaches the returned line through
// base::terminal_safe(): a notice is one line and cannot drive the terminal.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "norle/protocol/events/norle_event.h"
#include "norle/protocol/records/history.h"
#include "norle/protocol/records/messages.h"
#include "norle/protocol/states/symbol.h"

namespace norle::watcher {

// The labels "<file>::<qualified_path>" in list order, joined by ", ".
std::string join_symbol_labels(std::span<const protocol::SymbolId> ids);

// "✉️  Message <id8> from <from>[ about <anchor>]: <line> ('norle msg show
// <id8>')": <line> is the first line of the body that is not blank,
// trimmed; the " about " part only when the anchor describes something.
std::string message_notice(const protocol::Message& message);

// "🧵 '<workstream>' norled <short changeset> by <author>".
std::string norled_notice(const protocol::NorledEntry& entry);

// Printed after norled_notice when the workstream takes its parent's
// changes by hand and a norle other than a stitch arrived.
inline constexpr std::string_view kInheritManualHint =
    "   (inherit = manual: run 'norle sync' to update files on disk)";

// "🧵 parent '<workstream>' norled <short changeset> (inherit = manual:
// 'norle refresh' to receive it)".
std::string parent_norled_notice(const protocol::NorledEntry& entry);

// The notice for a message, suggestion, change request, dependency notice
// or resolution point event, as the user `user` on workstream `current`
// sees it; none when the event asks for no notice (the user's own message,
// a suggestion or resolution point that is not the user's, a change
// request of another workstream) and for every other kind of event.
std::optional<std::string> event_notice(const protocol::NorleEvent& event, std::string_view user,
                                        std::string_view current);

}  // namespace norle::watcher
