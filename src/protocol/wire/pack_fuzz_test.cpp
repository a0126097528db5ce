// Seeded random mutations of well-formed packs and frames: every read must
// end in a value or its proper error, never in a crash or a sanitizer
// report.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "norle/base/mutator.h"
#include "norle/base/utf8.h"
#include "norle/protocol/wire/frames.h"
#include "norle/protocol/wire/pack.h"
#include "pack_test_support.h"

namespace norle::protocol {
namespace {

using base::Mutator;

// A read may succeed or fail, but a failure has to carry a PackError; another error type would
// mean that a lower layer's error got out unconverted.
template <typename T>
void expect_pack_error(const base::Result<T>& read) {
  if (read.ok()) return;
  EXPECT_NE(read.error().template find<PackError>(), nullptr) << read.error().to_string();
}

// Compares files by value through their pointers, since a state read back holds new FileState
// objects. The sizes are checked first so that the two iterators, moved in step, end together.
bool same_state(const WorkstreamState& a, const WorkstreamState& b) {
  if (a.id != b.id || a.files.size() != b.files.size()) return false;
  for (auto i = a.files.begin(), j = b.files.begin(); i != a.files.end(); ++i, ++j) {
    if (i->first != j->first || *i->second != *j->second) return false;
  }
  return true;
}

// Whatever is read back packs again to an equal value.
void check_readers(std::string_view bytes) {
  // Each input goes to all three readers. They expect different kind bytes, so at least two of
  // them must refuse it.
  base::Result<FileState> file = read_file_pack(bytes);
  expect_pack_error(file);
  // The result of the write is used unchecked: the reader holds to the same UTF-8 and depth limits
  // as the writer, so what it accepted can be written.
  if (file.ok()) {
    EXPECT_EQ(*read_file_pack(*write_file_pack(*file)), *file);
  }

  base::Result<StateManifest> manifest = read_manifest_pack(bytes);
  expect_pack_error(manifest);
  if (manifest.ok()) {
    EXPECT_EQ(*read_manifest_pack(*write_manifest_pack(manifest->id, manifest->files)), *manifest);
  }

  base::Result<WorkstreamState> state = read_state_pack(bytes);
  expect_pack_error(state);
  if (state.ok()) {
    EXPECT_TRUE(same_state(*read_state_pack(*write_state_pack(*state)), *state));
  }
}

TEST(PackFuzz, MutatedPacksReadOrFailCleanly) {
  FileState deep;
  deep.path = "deep.rs";
  Segment segment = Segment::new_leaf(SegmentKind::Trivia, std::nullopt, "", std::nullopt);
  // Twenty wraps put the empty leaf at depth 20, so mutations can also hit counts and flags well
  // inside the recursion.
  for (int i = 0; i < 20; ++i) {
    segment =
        Segment::new_container(SegmentKind::Symbol, SymbolId{"deep.rs", "s", SymbolKind::Module},
                               "{", {segment}, "}", std::nullopt);
  }
  deep.segments = {segment};
  FileState withheld = pack_test::rich_file_state("w");
  withheld.blob = pack_test::filled_hash(1);
  withheld.withheld = Withheld{pack_test::filled_hash(2), base::Uuid::new_v4()};
  // The corpus has packs of each kind, among them a file with both optional file fields and one
  // with neither.
  const std::vector<std::string> corpus = {
      *write_file_pack(pack_test::rich_file_state("src/a.cpp")),
      *write_file_pack(FileState{}),
      *write_file_pack(deep),
      *write_file_pack(withheld),
      *write_manifest_pack(pack_test::filled_hash(3), pack_test::sample_manifest_files()),
      *write_state_pack(pack_test::sample_state()),
  };

  Mutator mutator(0x5EEDBA5E);
  for (int round = 0; round < 6000; ++round) {
    const std::string& original = corpus[mutator.below(corpus.size())];
    std::string bytes = mutator.mutate(original);
    // Mostly with a matching checksum, so the records are parsed.
    if (mutator.below(8) != 0) bytes = pack_test::reseal(std::move(bytes));
    check_readers(bytes);
  }
}

TEST(PackFuzz, MutatedFramesAssembleOrFailCleanly) {
  const std::string messages[] = {"{\"id\":1}", "h\xC3\xA9llo w\xE2\x82\xACrld",
                                  std::string(300, 'z')};
  std::vector<std::string> frames;
  std::uint64_t id = 0;
  for (const std::string& message : messages) {
    std::vector<std::string> parts = *split_into_part_frames(id++, message, 0, 7);
    frames.insert(frames.end(), parts.begin(), parts.end());
  }
  // Each refusal has to begin with one of these, so a new kind of frame error needs its prefix
  // added here.
  const std::string prefixes[] = {"not a norle part frame", "bad part ", "part ", "message "};

  Mutator mutator(0xF4A3E5);
  // One assembler serves all the rounds, so parts arrive out of order, repeated and mixed between
  // messages. About a third of the frames go in unchanged, which lets a message still come
  // together.
  PartAssembler assembler;
  for (int round = 0; round < 20000; ++round) {
    const std::string& original = frames[mutator.below(frames.size())];
    const std::string frame = mutator.below(3) == 0 ? original : mutator.mutate(original);

    base::Result<std::optional<std::string>> accepted = assembler.accept(frame);
    if (!accepted.ok()) {
      const std::string text = accepted.error().to_string();
      bool known = false;
      for (const std::string& prefix : prefixes) known = known || text.rfind(prefix, 0) == 0;
      EXPECT_TRUE(known) << text;
    } else if (*accepted) {
      EXPECT_TRUE(base::is_valid_utf8(**accepted));
    }

    // With the first four bytes replaced by the reply mark, length alone should decide whether the
    // frame parses. A frame under four bytes is left as it is.
    std::string as_reply = frame;
    if (as_reply.size() >= 4) as_reply.replace(0, 4, "NLR1");
    std::optional<ReplyFrame> reply = parse_reply_frame(as_reply);
    EXPECT_EQ(reply.has_value(), as_reply.size() >= kReplyHeaderSize);
    if (reply) {
      EXPECT_EQ(reply->payload.size(), as_reply.size() - kReplyHeaderSize);
    }
  }
}

}  // namespace
}  // namespace norle::protocol
