/*
 * Checks the model commands through their testable functions, without standard input or output.
 * The helper run picks the command by name, so tables of cases can mix commands. Digests and
 * messages are compared in full, which pins the hash framing and the wording of errors: a change
 * to either has to be made here as well. Outcomes with status 2 have empty text, since the usage
 * is printed by the caller.
 */
#include "model_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norle::probe {
namespace {

// `input` matters to hash and state; the other two ignore it. Any name not matched falls through
// to workstream-name, so a misspelt command in a test ends up there.
CommandOutcome run(std::string_view name, std::vector<std::string_view> args,
                   std::string_view input = {}) {
  if (name == "hash") return hash_command(args, input);
  if (name == "state") return state_command(args, input);
  if (name == "path") return path_command(args);
  return workstream_name_command(args);
}

// The digests were computed with b3sum over framed bytes written out by
// hand, not by this code.
TEST(ModelCommandsTest, HashesAreComputedFromTheTexts) {
  // The stored body hash is wrong on purpose: the printed one is computed.
  const std::string segment =
      R"({"kind":"statement","text":"  x = 1;\n","body_hash":")" + std::string(64, '0') + "\"}";
  CommandOutcome out = run("hash", {"Segment"}, segment);
  EXPECT_EQ(out.exit_status, 0);
  // For this segment, which has just its own text, the body and content hashes are the same
  // digest; the segment hash differs from both.
  EXPECT_EQ(out.text,
            "body_hash: 0e89931d5567a9a57b404a36ea17b4ed1ecfc90a76daf977256cae95cad76274\n"
            "content_hash: 0e89931d5567a9a57b404a36ea17b4ed1ecfc90a76daf977256cae95cad76274\n"
            "segment_hash: 666967a52642ad058adb6ebf715ee1e2ad4bec5deb1d3e8b2ee9b3983ac253a6\n");

  // A binary file has no segments and names its content by the blob digest.
  out = run("hash", {"FileState"},
            R"({"path":"x","status":"binary","segments":[],)"
            R"("blob":"601367ba9b5d8b1fc9183a75ccfada72aa4bcbefa6a52f08ffd40cee8a31b08d"})");
  EXPECT_EQ(out.exit_status, 0);
  EXPECT_EQ(out.text,
            "file_hash: a1983dac82fd27ef45fc04564cb39ac56e8448c29a26b8d849d710d060f79fc4\n");

  // The object is 12 bytes long and the missing field is noticed at its closing brace, hence
  // column 12. "status" is missing too, but is not what the error names.
  out = run("hash", {"FileState"}, R"({"path":"x"})");
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.text, "error\nmissing field `segments` at line 1 column 12\n");
}

TEST(ModelCommandsTest, StateIdOrRefusal) {
  struct Case {
    std::string_view input;
    int status;
    std::string_view text;
  };
  // The rows go from the empty state, which has an id of its own, to a file whose key equals its
  // path, then to the two kinds of refusal. The key mismatch is readable JSON and its message has
  // no position; the array fails while reading and its message gives line and column.
  const Case cases[] = {
      {"{}", 0, "d2d5f1a5c310a7020bf189f0814cd374dbecec48857e1a56af396b646f1fa46d\n"},
      {R"({"assets/logo.png":{"path":"assets/logo.png","status":"binary","segments":[],)"
       R"("blob":"601367ba9b5d8b1fc9183a75ccfada72aa4bcbefa6a52f08ffd40cee8a31b08d"}})",
       0, "f6cff1e7f3a52d5fbacd9568214a39aabe814dfbdcfb5bf398623144ff7e5e63\n"},
      {R"({"b.rs":{"path":"a.rs","segments":[]}})", 1,
       "error\nfile 'a.rs' is stored under key 'b.rs'\n"},
      {"[]", 1, "error\ninvalid type: sequence, expected a map at line 1 column 0\n"},
  };
  for (const Case& c : cases) {
    CommandOutcome out = run("state", {}, c.input);
    // The input is added to the message because all rows share these two checks.
    EXPECT_EQ(out.exit_status, c.status) << c.input;
    EXPECT_EQ(out.text, c.text) << c.input;
  }
}

TEST(ModelCommandsTest, PathsAndWorkstreamNames) {
  struct Case {
    std::string_view command, arg;
    int status;
    std::string_view text;
  };
  // Paths are normalised where names are refused: "./src//a.rs/" loses its leading "./", the
  // doubled slash and the trailing slash, while the doubled slash in "a//b" is an error.
  const Case cases[] = {
      {"path", "./src//a.rs/", 0, "src/a.rs\n"},
      {"path", "../x", 1, "error\n'../x' escapes the repository ('..' is not allowed)\n"},
      {"workstream-name", "feature/x.1", 0, "feature%2Fx.1\n"},
      {"workstream-name", "a//b", 1,
       "error\n'a//b' has an empty part (no leading, trailing or double '/')\n"},
  };
  for (const Case& c : cases) {
    CommandOutcome out = run(c.command, {c.arg});
    EXPECT_EQ(out.exit_status, c.status) << c.command << " " << c.arg;
    EXPECT_EQ(out.text, c.text) << c.command << " " << c.arg;
  }
}

TEST(ModelCommandsTest, BadArgumentsGiveUsage) {
  // The argument count is right here, so this reaches the branch for unknown type names; the calls
  // below fail on the count.
  CommandOutcome out = run("hash", {"SymbolId"});
  EXPECT_EQ(out.exit_status, 2);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(run("state", {"x"}).exit_status, 2);
  EXPECT_EQ(run("path", {}).exit_status, 2);
  EXPECT_EQ(run("workstream-name", {"a", "b"}).exit_status, 2);
}

}  // namespace
}  // namespace norle::probe
