/*
 * Compares the exact text of the notice functions with expected strings. The builders here and in
 * event_test_support.h make events with fixed ids, so the expected lines can be written out by
 * hand, except for changeset hashes, which are computed from the same seed. The table test passes
 * its rows to event_notice with the same user and workstream, so the names inside an event decide
 * whether it is told at all. The later tests cover an empty user name, the norled lines and
 * control characters in texts. The tests share no state and can run in any order.
 */
#include "norle/watcher/event_notices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "event_test_support.h"
#include "norle/protocol/values/hash.h"

namespace norle::watcher {
namespace {

namespace ev = protocol::events;
using namespace test_events;
using State = protocol::SuggestionState;

// Shortens the hash of the same seed the builders use, so an expected line holds the right digits
// without spelling them out. The seed must match the builder's: "sig" for dependency(),
// "changeset" for norled_entry().
std::string short_changeset(std::string_view seed) { return protocol::short_hash(hash(seed)); }

// Setting the copy changes the wording of the opened notice: with it the author's version is named
// as "norled beside it as go#0123abcd", without it as "kept on the point".
protocol::NorleEvent with_copy(protocol::ResolutionPoint point) {
  point.copy = symbol("src/a.rs", "go#0123abcd");
  return {ev::ResolutionPointOpened{std::move(point)}};
}

// An empty `by` is a case of its own: the notice then ends in "resolved by ?" instead of a name.
protocol::NorleEvent resolved(protocol::ResolutionPoint point, std::optional<std::string> by) {
  point.resolver = std::move(by);
  return {ev::ResolutionPointResolved{std::move(point)}};
}

// The recipient is ada, the user of the table test, so the row expects a notice. Two callers are
// given to show how they are joined: "src/main.rs::main, src/cli.rs::Cli.run".
protocol::NorleEvent dependency() {
  protocol::DependencyNotice notice;
  notice.author = "bob";
  notice.symbol = symbol("src/lib.rs", "parse");
  notice.changeset = hash("sig");
  notice.recipient = "ada";
  notice.callers = {symbol("src/main.rs", "main"), symbol("src/cli.rs", "Cli.run")};
  return {ev::DependencyNotice{std::move(notice)}};
}

// What ada, on 'main', is told of each event.
TEST(EventNotices, EachEventAsTheUserOnTheCurrentWorkstreamSeesIt) {
  // A filled anchor adds "about src/a.rs::go in 'main'" to the line. The row with a default
  // MessageAnchor expects the same form as a message with no anchor, so an anchor that is present
  // but empty must not leave a dangling "about".
  protocol::MessageAnchor anchor;
  anchor.workstream = "main";
  anchor.path = "src/a.rs";
  anchor.symbol = "go";
  const struct {
    const char* name;
    protocol::NorleEvent event;
    // Empty when the user is told nothing. That differs from an empty string: the message of blank
    // lines still gets a notice, with nothing between the colon and the command.
    std::optional<std::string> notice;
  } cases[] = {
      {"message: first line that is not blank, trimmed",
       message("bob", "\n  \r\n  Lunch at noon?  \r\nsecond line"),
       "✉️  Message 0a1b2c3d from bob: Lunch at noon? ('norle msg show 0a1b2c3d')"},
      {"message about a symbol", message("bob", "look", anchor),
       "✉️  Message 0a1b2c3d from bob about src/a.rs::go in 'main': look ('norle msg show "
       "0a1b2c3d')"},
      {"message about nothing", message("bob", "hi", protocol::MessageAnchor{}),
       "✉️  Message 0a1b2c3d from bob: hi ('norle msg show 0a1b2c3d')"},
      {"message of blank lines", message("bob", " \n\t\r\n"),
       "✉️  Message 0a1b2c3d from bob:  ('norle msg show 0a1b2c3d')"},
      {"the user's own message", message("ada", "note to self"), std::nullopt},
      {"suggestion on the user's symbols",
       {ev::SuggestionCreated{suggestion("bob", "ada", {State::Pending{}})}},
       "📝 Suggestion 5e6f7a8b from bob on your src/a.rs::go, src/b.rs::run: Faster loop ('norle "
       "suggestions show 5e6f7a8b')"},
      {"suggestion on someone else's symbols",
       {ev::SuggestionCreated{suggestion("bob", "carol", {State::Pending{}})}},
       std::nullopt},
      {"the user's suggestion accepted",
       {ev::SuggestionUpdated{suggestion("ada", "carol", {State::Accepted{}})}},
       "📝 Your suggestion 5e6f7a8b to carol is now accepted"},
      {"the user's suggestion rejected",
       {ev::SuggestionUpdated{suggestion("ada", "carol", {State::Rejected{"not now"}})}},
       "📝 Your suggestion 5e6f7a8b to carol is now rejected (not now)"},
      {"a suggestion to the user gone stale",
       {ev::SuggestionUpdated{suggestion("bob", "ada", {State::Stale{}})}},
       "📝 Suggestion 5e6f7a8b from bob on your src/a.rs::go, src/b.rs::run went stale (the "
       "symbol changed); bob will carry it forward"},
      {"a suggestion to the user accepted: the owner decided it",
       {ev::SuggestionUpdated{suggestion("bob", "ada", {State::Accepted{}})}},
       std::nullopt},
      {"change request here",
       {ev::ChangeRequestOpened{change_request("main")}},
       "⚖️  Change request c0ffee00 on src/a.rs::go in 'main' (assigned to carol): 'norle "
       "integrate c0ffee00'"},
      {"change request elsewhere", {ev::ChangeRequestOpened{change_request("docs")}}, std::nullopt},
      {"change request resolved",
       {ev::ChangeRequestResolved{change_request("main")}},
       std::nullopt},
      {"dependency notice", dependency(),
       "🔔 bob changed the signature of src/lib.rs::parse (" + short_changeset("sig") +
           "); your src/main.rs::main, src/cli.rs::Cli.run call it"},
      {"resolution point kept on the point",
       {ev::ResolutionPointOpened{resolution_point("ada", "bob")}},
       "⚖️  Resolution point rp-7 on src/a.rs::go: ada keeps theirs, bob's version is kept on "
       "the "
       "point ('norle resolutions show rp-7')"},
      {"resolution point with a copy, the user its author",
       with_copy(resolution_point("carol", "ada")),
       "⚖️  Resolution point rp-7 on src/a.rs::go: carol keeps theirs, ada's version is norled "
       "beside it as go#0123abcd ('norle resolutions show rp-7')"},
      {"resolution point of others",
       {ev::ResolutionPointOpened{resolution_point("carol", "bob")}},
       std::nullopt},
      {"resolution point resolved by someone", resolved(resolution_point("ada", "bob"), "carol"),
       "⚖️  Resolution point rp-7 on src/a.rs::go was resolved by carol"},
      {"resolution point resolved without a resolver",
       resolved(resolution_point("ada", "bob"), std::nullopt),
       "⚖️  Resolution point rp-7 on src/a.rs::go was resolved by ?"},
      {"resolution point of others resolved", resolved(resolution_point("bob", "carol"), "bob"),
       std::nullopt},
      // Handled by the main loop itself, or ignored.
      {"norled", norled("main", protocol::NorleKind::Stitch), std::nullopt},
      {"draft carried", draft_carried("main", "desktop"), std::nullopt},
      {"unknown", {ev::Unknown{}}, std::nullopt},
  };
  // User and workstream stay fixed, so rows differ by event alone. For example,
  // change_request("main") is told and change_request("docs") is not, while a suggestion from bob
  // is told when ada owns the symbols and not when carol does.
  for (const auto& c : cases) {
    // Adds the row's name to a failure, since the expectation below has the same source position
    // for all rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(event_notice(c.event, "ada", "main"), c.notice);
  }
}

// The empty name is compared like any other. A message from "" counts as the user's own and is not
// told, one from bob is, and a resolution point between ada and bob concerns neither side named
// "".
TEST(EventNotices, AnUnknownUserNameMatchesOnlyRecordsWithoutOne) {
  EXPECT_EQ(event_notice(message("", "hi"), "", "main"), std::nullopt);
  EXPECT_NE(event_notice(message("bob", "hi"), "", "main"), std::nullopt);
  EXPECT_EQ(event_notice({ev::ResolutionPointOpened{resolution_point("ada", "bob")}}, "", "main"),
            std::nullopt);
}

// Both functions get the same entry, so the difference lies in the function called: the parent's
// line adds the word "parent" and the hint to refresh. The entry's own kind is Inherit in both.
TEST(EventNotices, NorledLines) {
  const protocol::NorledEntry entry = norled_entry("main", protocol::NorleKind::Inherit);
  EXPECT_EQ(norled_notice(entry), "🧵 'main' norled " + short_changeset("changeset") + " by bob");
  EXPECT_EQ(parent_norled_notice(entry), "🧵 parent 'main' norled " +
                                             short_changeset("changeset") +
                                             " (inherit = manual: 'norle refresh' to receive it)");
}

// A message cannot move the cursor, retitle the window or add lines.
TEST(EventNotices, ServerTextsCannotDriveTheTerminal) {
  // The literal is split before "31m" because a hex escape in C++ takes all hex digits that
  // follow, and "\x9b31" would be read as one escape. The bytes c2 9b are the UTF-8 form of
  // U+009B, a one-character control sequence introducer, and come out as the visible text \x9b.
  // Escape, bell and delete are spelled out likewise in both name and body.
  EXPECT_EQ(
      message_notice(std::get<ev::MessageReceived>(message("bo\x1b[2Jb",
                                                           "\x1b]0;pwned\x07 hi\x7f\xc2\x9b"
                                                           "31m")
                                                       .v)
                         .message),
      "✉️  Message 0a1b2c3d from bo\\x1b[2Jb: \\x1b]0;pwned\\x07 hi\\x7f\\x9b31m ('norle msg "
      "show 0a1b2c3d')");
  // The author is replaced after building, inside the nested record. This notice names the author
  // twice, and both places must spell out the line break as \x0d\x0a, or the text after it would
  // start a line of its own.
  protocol::NorleEvent stale{ev::SuggestionUpdated{suggestion("bob", "ada", {State::Stale{}})}};
  std::get<ev::SuggestionUpdated>(stale.v).suggestion.suggestion.author = "bob\r\nfake: line";
  EXPECT_EQ(event_notice(stale, "ada", "main"),
            "📝 Suggestion 5e6f7a8b from bob\\x0d\\x0afake: line on your src/a.rs::go, "
            "src/b.rs::run went stale (the symbol changed); bob\\x0d\\x0afake: line will carry it "
            "forward");
  // Puts an escape character in the workstream and a tab at the start of the author, so both
  // fields of the norled line are covered. Even the tab, which only moves the cursor, becomes
  // \x09.
  protocol::NorledEntry entry = norled_entry(
      "ma\x1b"
      "in",
      protocol::NorleKind::Stitch, "\tbob");
  EXPECT_EQ(norled_notice(entry),
            "🧵 'ma\\x1bin' norled " + short_changeset("changeset") + " by \\x09bob");
}

}  // namespace
}  // namespace norle::watcher
