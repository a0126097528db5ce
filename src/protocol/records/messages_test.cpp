/*
 * Checks how messages and dependency notices are written and read as JSON, and what is said when a
 * text is refused. A test builds a value, writes it with compact() and edits that text with
 * replaced() to get further inputs, so those follow the writer's output. An edit that no longer
 * finds its fragment would leave the input unchanged, so the fragments must match the written form
 * exactly.
 */
#include "norle/protocol/records/messages.h"

#include <gtest/gtest.h>

#include "json_test_paths.h"

namespace norle::protocol::testing {
namespace {

// 1714564800 seconds after the Unix epoch is 2024-05-01T12:00:00Z, the time written in the texts
// below.
const base::Timestamp kSentAt = base::Timestamp::from_unix(1714564800, 0);

TEST(MessageJsonTest, LeavesOutWhatIsAbsent) {
  // The three nullopt values are recipients, about and reply_to, which get no key at all. The
  // empty list is different: it is still written, as "to":[].
  const Message plain{kUuid,        "ann",        {},    std::nullopt, "hi",
                      std::nullopt, std::nullopt, kUuid, kSentAt,      false};
  const std::string text = compact(plain);
  EXPECT_EQ(
      text,
      R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","from":"ann","to":[],"body":"hi",)"
      R"("thread":"67e55044-10b1-426f-9247-bb680e5fe0c8","created_at":"2024-05-01T12:00:00Z","read":false})");
  expect_value_on_all_paths(text, plain);
  // A message without "read" reads as unread, so this shorter text must give the same value as
  // plain. The thread, removed next, has no such default.
  const std::string unread = replaced(text, R"(,"read":false)", "");
  expect_value_on_all_paths(unread, plain);
  EXPECT_EQ(
      outcome_on<Message>(
          "buffered", replaced(unread, R"(,"thread":"67e55044-10b1-426f-9247-bb680e5fe0c8")", "")),
      "missing field `thread`");

  Message full = plain;
  // An empty list, not an absent one: the round trip below fails if the writer drops it.
  full.recipients = std::vector<std::string>{};
  full.about = MessageAnchor{"main", {}, {}, {}, {}};
  full.reply_to = kUuid;
  full.read = true;
  expect_value_on_all_paths(compact(full), full);
  // null reads as absent, [] as present and empty.
  expect_value_on_all_paths(replaced(text, R"("body")", R"("recipients":null,"body")"), plain);
}

TEST(DependencyNoticeJsonTest, EveryKeyRequired) {
  const DependencyNotice notice{
      kUuid, "main", SymbolId{"a.rs", "f", SymbolKind::Function}, kHash, "ann", "bob", {}, kSentAt};
  const std::string text = compact(notice);
  // No callers is written as an empty list, because the reader refuses a notice without the key.
  EXPECT_NE(text.find(R"("recipient":"bob","callers":[],"created_at")"), std::string::npos) << text;
  expect_value_on_all_paths(text, notice);
  const std::string no_callers = replaced(text, R"("callers":[],)", "");
  // The positional form of the same notice, with its symbol given as a nested array too. Elements
  // follow the field order, so reordering the fields changes what this text means.
  const std::string array =
      hashed(R"(["67e55044-10b1-426f-9247-bb680e5fe0c8","main",["a.rs","f","function"],#,)"
             R"("ann","bob",[],"2024-05-01T12:00:00Z"])");
  expect_value_on_all_paths(array, notice);
  std::string seven = array;
  // The time holds no comma, so the last comma is the one before it. Cutting from there drops the
  // eighth element and the closing bracket, which is then put back.
  seven.erase(seven.rfind(','));
  seven += "]";
  // The second column is the text path's error with its position, the third the error without one.
  // A missing field is known only at the closing brace, hence a column equal to the length of the
  // text.
  run_paths<DependencyNotice>({
      {no_callers, at_column("missing field `callers`", no_callers.size()),
       "missing field `callers`"},
      {seven,
       at_column("invalid length 7, expected struct DependencyNotice with 8 elements",
                 seven.size()),
       "invalid length 7, expected struct DependencyNotice with 8 elements"},
      {R"("notice")",
       "invalid type: string \"notice\", expected struct DependencyNotice at line 1 column 8",
       "invalid type: string \"notice\", expected struct DependencyNotice"},
  });
}

}  // namespace
}  // namespace norle::protocol::testing
