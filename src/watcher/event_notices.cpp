/*
 * Words the one-line notices the watcher prints about messages, suggestions, change requests,
 * dependencies, resolution points and norled changesets. For an event, raw_event_notice picks the
 * wording by type and returns nothing when the event does not concern the user or the current
 * workstream. The helpers in the unnamed namespace build raw text from what other people wrote;
 * the public functions that return a whole notice pass it through terminal_safe, so raw text must
 * not be printed directly.
 */
#include "event_notices.h"

#include <algorithm>
#include <type_traits>
#include <variant>
#include <vector>

#include "norle/base/terminal_text.h"
#include "norle/base/white_space.h"
#include "norle/store/local/change_request_texts.h"
#include "norle/workspace/labels.h"

namespace norle::watcher {
namespace {

namespace ev = protocol::events;

// The sorted labels of the symbols a suggestion changes, joined by ", ".
std::string suggestion_labels(const protocol::SuggestionRecord& record) {
  std::vector<std::string> labels = workspace::collect_symbol_labels(record.suggestion.ops);
  std::ranges::sort(labels);
  // std::unique drops neighbouring duplicates only, which is why the labels are sorted first.
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  std::string joined;
  for (const std::string& label : labels) {
    if (!joined.empty()) joined += ", ";
    joined += label;
  }
  return joined;
}

// The first line of `body` that is not blank, trimmed; lines end at "\n",
// with one "\r" before it dropped.
std::string_view first_line(std::string_view body) {
  // Each round looks at one line and cuts it off if it is blank. For "\r\n  hi \nrest" the first
  // line is empty once its "\r" is dropped, and the second gives "hi". The result points into
  // `body`, so it must not outlive it.
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = base::trim_white_space(line);
    if (!line.empty()) return line;
    // The last line has no "\n" to step over; without this stop, end + 1 would wrap round to 0 and
    // the loop would not end.
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return {};
}

// Quotes just the first line with text and names the command that shows the rest. The "about" part
// disappears when the message has no subject or its description is empty.
std::string raw_message_notice(const protocol::Message& message) {
  std::string about;
  if (message.about) {
    std::string described = message.about->describe();
    if (!described.empty()) about = " about " + described;
  }
  const std::string id8 = message.id.short_form();
  return "✉️  Message " + id8 + " from " + message.from + about + ": " +
         std::string(first_line(message.body)) + " ('norle msg show " + id8 + "')";
}

std::optional<std::string> suggestion_created(const protocol::SuggestionRecord& record,
                                              std::string_view user) {
  const protocol::Suggestion& s = record.suggestion;
  // Only the owner of the symbols hears of a new suggestion.
  if (s.owner != user) return std::nullopt;
  const std::string id8 = s.id.short_form();
  return "📝 Suggestion " + id8 + " from " + s.author + " on your " + suggestion_labels(record) +
         ": " + s.intent + " ('norle suggestions show " + id8 + "')";
}

std::optional<std::string> suggestion_updated(const protocol::SuggestionRecord& record,
                                              std::string_view user) {
  const protocol::Suggestion& s = record.suggestion;
  const std::string id8 = s.id.short_form();
  // The author is told of every update, whatever the state. This test comes first, so a user who
  // is both author and owner gets the author's wording.
  if (s.author == user) {
    return "📝 Your suggestion " + id8 + " to " + s.owner + " is now " +
           store::suggestion_state_text(s.state);
  }
  // The owner hears of an update only when the suggestion went stale; other states give no notice.
  if (s.owner == user && std::holds_alternative<protocol::SuggestionState::Stale>(s.state.v)) {
    return "📝 Suggestion " + id8 + " from " + s.author + " on your " + suggestion_labels(record) +
           " went stale (the symbol changed); " + s.author + " will carry it forward";
  }
  return std::nullopt;
}

std::optional<std::string> change_request_opened(const protocol::ChangeRequestRecord& record,
                                                 std::string_view current) {
  // The filter is the workstream, not the person: a request assigned to somebody else is still
  // announced, which is why the text names the assignee.
  if (record.workstream != current) return std::nullopt;
  const std::string id8 = record.request.id.short_form();
  return "⚖️  Change request " + id8 + " on " + record.request.symbol.label() + " in '" +
         record.workstream + "' (assigned to " + record.request.assignee + "): 'norle integrate " +
         id8 + "'";
}

// Unlike its neighbours this does not look at the user; the notice is worded as it comes, with the
// callers called "your".
std::string dependency_notice(const protocol::DependencyNotice& notice) {
  return "🔔 " + notice.author + " changed the signature of " + notice.symbol.label() + " (" +
         protocol::short_hash(notice.changeset) + "); your " + join_symbol_labels(notice.callers) +
         " call it";
}

// A resolution point has two sides, the one who keeps their version and the one whose version was
// set aside, and both are told.
bool concerns(const protocol::ResolutionPoint& point, std::string_view user) {
  return point.owner == user || point.author == user;
}

std::string resolution_opened(const protocol::ResolutionPoint& point) {
  // With a copy, the author's version can be found under the copy's own path; without one it is
  // held by the point alone.
  const std::string where = point.copy ? "norled beside it as " + point.copy->qualified_path
                                       : std::string("kept on the point");
  return "⚖️  Resolution point " + point.tag + " on " + point.symbol.label() + ": " +
         point.owner + " keeps theirs, " + point.author + "'s version is " + where +
         " ('norle resolutions show " + point.tag + "')";
}

std::string resolution_resolved(const protocol::ResolutionPoint& point) {
  // The resolver is optional, and "?" keeps the sentence whole when it is not set.
  return "⚖️  Resolution point " + point.tag + " on " + point.symbol.label() +
         " was resolved by " + point.resolver.value_or("?");
}

std::optional<std::string> raw_event_notice(const protocol::NorleEvent& event,
                                            std::string_view user, std::string_view current) {
  // The visitor is instantiated for each alternative of the event, so the choice is made by type
  // at compile time. The return type is written out because the branches return strings, optionals
  // and nullopt.
  return std::visit(
      [&](const auto& e) -> std::optional<std::string> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::MessageReceived>) {
          // The user's own messages are not announced back to them.
          if (e.message.from == user) return std::nullopt;
          return raw_message_notice(e.message);
        } else if constexpr (std::is_same_v<E, ev::SuggestionCreated>) {
          return suggestion_created(e.suggestion, user);
        } else if constexpr (std::is_same_v<E, ev::SuggestionUpdated>) {
          return suggestion_updated(e.suggestion, user);
        } else if constexpr (std::is_same_v<E, ev::ChangeRequestOpened>) {
          return change_request_opened(e.change_request, current);
        } else if constexpr (std::is_same_v<E, ev::DependencyNotice>) {
          return dependency_notice(e.notice);
        } else if constexpr (std::is_same_v<E, ev::ResolutionPointOpened>) {
          if (!concerns(e.resolution_point, user)) return std::nullopt;
          return resolution_opened(e.resolution_point);
        } else if constexpr (std::is_same_v<E, ev::ResolutionPointResolved>) {
          if (!concerns(e.resolution_point, user)) return std::nullopt;
          return resolution_resolved(e.resolution_point);
        } else {
          // Events without a branch above stay silent. A newly added event type also lands here
          // without a compile error, so it needs its own branch to be announced.
          return std::nullopt;
        }
      },
      event.v);
}

}  // namespace

// Joins the ids in the order given and keeps duplicates, unlike suggestion_labels. Two ids with
// files a.rs and b.rs and paths f and g give "a.rs::f, b.rs::g"; an empty span gives an empty
// string.
std::string join_symbol_labels(std::span<const protocol::SymbolId> ids) {
  std::string joined;
  for (const protocol::SymbolId& id : ids) {
    if (!joined.empty()) joined += ", ";
    joined += id.file;
    joined += "::";
    joined += id.qualified_path;
  }
  return joined;
}

std::string message_notice(const protocol::Message& message) {
  // The cleaning runs over the finished text, so the sender's name and the quoted line are covered
  // as well.
  return base::terminal_safe(raw_message_notice(message));
}

std::string norled_notice(const protocol::NorledEntry& entry) {
  return base::terminal_safe("🧵 '" + entry.workstream + "' norled " +
                             protocol::short_hash(entry.changeset) + " by " + entry.author);
}

// Differs from norled_notice in that it leaves out the author and tells the user how to receive
// the change, as it does not arrive by itself under manual inheritance.
std::string parent_norled_notice(const protocol::NorledEntry& entry) {
  return base::terminal_safe("🧵 parent '" + entry.workstream + "' norled " +
                             protocol::short_hash(entry.changeset) +
                             " (inherit = manual: 'norle refresh' to receive it)");
}

std::optional<std::string> event_notice(const protocol::NorleEvent& event, std::string_view user,
                                        std::string_view current) {
  std::optional<std::string> notice = raw_event_notice(event, user, current);
  // An event without a notice stays nullopt, which callers can tell from an empty text.
  if (notice) *notice = base::terminal_safe(*notice);
  return notice;
}

}  // namespace norle::watcher
