/*
 * Feeds the diff, apply, carry and change-request-id commands JSON text built in memory and checks
 * exit status and printed text. A success prints "ok", a line feed and the result; a refusal
 * prints "error" and the message. The apply test hands the operations printed by diff_command back
 * to apply_command, so the output of one has to stay readable as the input of the other.
 */
#include "engine_commands.h"

#include <gtest/gtest.h>

#include <string>

namespace norle::probe {
namespace {

TEST(EngineCommandsTest, DiffPrintsTheOperations) {
  CommandOutcome out = diff_command(
      R"({"before": {"a.rs": "fn a() {}\nfn b() {}\n"}, "after": {"a.rs": "fn b() {}\nfn a() {}\n"}})");
  ASSERT_EQ(out.exit_status, 0) << out.text;
  // The prefix is 17 bytes: 3 for "ok\n", 2 for the brackets and 12 for the quoted operation name.
  // Swapping two functions has to come out as a move, not as a deletion and an insertion.
  EXPECT_EQ(out.text.substr(0, 17), "ok\n[{\"SymbolMove\"") << out.text;
  EXPECT_EQ(out.text.back(), '\n');

  out = diff_command(R"({"before": {}, "after": {"../x": ""}})");
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.text,
            "error\ninvalid path: ../x: '../x' escapes the repository ('..' is not allowed)\n");
  // The input is 14 bytes long, so the missing field is reported at the closing brace.
  EXPECT_EQ(diff_command(R"({"before": {}})").text,
            "error\nmissing field `after` at line 1 column 14\n");
}

TEST(EngineCommandsTest, ApplyPrintsTheFilesOrTheError) {
  // The operations of one diff applied to its "before" give its "after".
  const std::string files = R"({"a.rs": "fn a() {}\nfn b() {}\n", "n.txt": "x\n"})";
  CommandOutcome diff =
      diff_command(R"({"before": )" + files + R"(, "after": {"a.rs": "fn b() {}\nfn a() {}\n"}})");
  ASSERT_EQ(diff.exit_status, 0) << diff.text;
  // Cuts the 3 bytes of "ok\n" in front and the line feed at the end, leaving the bare JSON array.
  const std::string ops = diff.text.substr(3, diff.text.size() - 4);
  CommandOutcome out = apply_command(R"({"files": )" + files + R"(, "ops": )" + ops + "}");
  EXPECT_EQ(out.exit_status, 0) << out.text;
  // n.txt is absent from "after", so the operations must delete it as well as reorder a.rs.
  EXPECT_EQ(out.text, "ok\n{\"a.rs\":\"fn b() {}\\nfn a() {}\\n\"}\n");

  // A move onto its own path is refused too: the target counts as existing although it is the
  // source.
  out =
      apply_command(R"({"files": {"p": "x\n"}, "ops": [{"FileMove": {"from": "p", "to": "p"}}]})");
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.text, "error\nfile already exists: p\n");
}

TEST(EngineCommandsTest, CarryPrintsTheListsWithIndicesAndTheResult) {
  // Ours edits a and drops n.txt; theirs edits b and also lacks n.txt.
  CommandOutcome out = carry_command(
      R"({"base": {"a.rs": "fn a() {\n    1\n}\n\nfn b() {\n    2\n}\n", "n.txt": "x\n"},)"
      R"( "ours": {"a.rs": "fn a() {\n    10\n}\n\nfn b() {\n    2\n}\n"},)"
      R"( "theirs": {"a.rs": "fn a() {\n    1\n}\n\nfn b() {\n    20\n}\n"}})");
  ASSERT_EQ(out.exit_status, 0) << out.text;
  // The edit of a (operation 0) carries; the deletion of n.txt (1) is
  // settled, theirs having no n.txt.
  EXPECT_EQ(out.text.substr(0, 39), "ok\n{\"carried\":[{\"op_index\":0,\"op\":{\"Sym") << out.text;
  EXPECT_NE(
      out.text.find(R"("settled":[{"symbol":{"file":"n.txt","qualified_path":"<file>",)"
                    R"("kind":"file"},"op_index":1,"reason":"already_gone"}],"conflicts":[]})"),
      std::string::npos)
      << out.text;
  // The merged files stand on a second JSON line after the lists, with 10 from ours and 20 from
  // theirs.
  EXPECT_NE(
      out.text.find("}\n{\"a.rs\":\"fn a() {\\n    10\\n}\\n\\nfn b() {\\n    20\\n}\\n\"}\n"),
      std::string::npos)
      << out.text;
}

TEST(EngineCommandsTest, ChangeRequestIdOfBothForms) {
  const std::string sides =
      R"("symbol": {"file": "a.rs", "qualified_path": "f", "kind": "function"},)"
      R"( "base": {}, "this_side": {"text": "x"}, "other_side": {"text": "y"})";
  const CommandOutcome local = change_request_id_command("{" + sides + "}");
  const CommandOutcome server =
      change_request_id_command("{" + sides + R"(, "workstream": "main"})");
  ASSERT_EQ(local.exit_status, 0) << local.text;
  ASSERT_EQ(server.exit_status, 0) << server.text;
  // "ok\n", a UUID of 36 characters and a line feed make 40 bytes; the version digit is at offset
  // 14 of the UUID, after two groups and two dashes.
  EXPECT_EQ(local.text.size(), 3 + 36 + 1u);
  EXPECT_EQ(local.text[3 + 14], '8');  // version 8
  EXPECT_NE(local.text, server.text);
  EXPECT_EQ(change_request_id_command("{}").text,
            "error\nmissing field `symbol` at line 1 column 2\n");
}

}  // namespace
}  // namespace norle::probe
