/*
 * Runs pack_command in memory, with no process or standard input involved. One test sends each
 * kind of JSON through write and then read and expects the same text back; the other pins exit
 * statuses and exact error texts for damaged packs, incomplete JSON and bad arguments.
 */
#include "pack_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norle::probe {
namespace {

CommandOutcome pack(std::string_view verb, std::string_view kind, std::string_view input) {
  std::vector<std::string_view> args{verb, kind};
  return pack_command(args, input);
}

const std::string kHash(64, 'a');

TEST(PackCommandTest, WriteThenReadGivesTheSameJson) {
  const std::string file = R"({"path":"a.rs","status":"parsed","segments":[)"
                           R"({"kind":"statement","text":"x\n","body_hash":")" +
                           kHash + R"("}]})";
  const std::string manifest =
      R"({"id":")" + kHash + R"(","files":{"a.rs":")" + kHash + R"(","b.rs":")" + kHash + "\"}}";
  const std::string state = R"({"id":")" + kHash + R"(","files":{"a.rs":)" + file + "}}";
  // The json member is a reference, so the strings it names must outlive the loop; here they are
  // locals of the test.
  struct Case {
    std::string_view kind;
    const std::string& json;
  };
  for (const Case& c : {Case{"F", file}, Case{"M", manifest}, Case{"S", state}}) {
    CommandOutcome bytes = pack("write", c.kind, c.json);
    ASSERT_EQ(bytes.exit_status, 0) << c.kind << ": " << bytes.text;
    // A pack opens with "NLP" and its kind letter, so a file state starts with "NLPF".
    EXPECT_EQ(bytes.text.substr(0, 4), "NLP" + std::string(c.kind));
    CommandOutcome back = pack("read", c.kind, bytes.text);
    EXPECT_EQ(back.exit_status, 0) << back.text;
    // This compares text and not values, so the inputs above must already be compact and have
    // their fields in the order the writer uses.
    EXPECT_EQ(back.text, c.json + "\n");
  }
}

TEST(PackCommandTest, RefusalsAndBadArguments) {
  const std::string file = R"({"path":"a.rs","segments":[]})";
  const std::string file_pack = pack("write", "F", file).text;
  std::string flipped = file_pack;
  // Byte 8 lies past the four-byte opening tag, so the pack is still recognised as kind F and the
  // change shows up as a checksum mismatch.
  flipped[8] ^= 1;
  struct Case {
    std::string_view verb, kind;
    std::string input;
    int status;
    std::string_view text;
  };
  // The column in the missing-field case is that of the closing brace: {"path":"a.rs"} is 15
  // characters long.
  const Case cases[] = {
      {"read", "F", "xyz", 1, "error\ncorrupt pack: not a pack\n"},
      {"read", "M", file_pack, 1, "error\ncorrupt pack: expected a 'M' pack, found 'F'\n"},
      {"read", "F", flipped, 1, "error\ncorrupt pack: checksum mismatch\n"},
      {"write", "F", R"({"path":"a.rs"})", 1,
       "error\nmissing field `segments` at line 1 column 15\n"},
      {"write", "X", file, 2, ""},
      {"copy", "F", file, 2, ""},
  };
  for (const Case& c : cases) {
    CommandOutcome out = pack(c.verb, c.kind, c.input);
    EXPECT_EQ(out.exit_status, c.status) << c.verb << " " << c.kind;
    EXPECT_EQ(out.text, c.text) << c.verb << " " << c.kind;
  }
}

}  // namespace
}  // namespace norle::probe
