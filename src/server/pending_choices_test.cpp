/*
 * Tests the pending choices file through its public functions, comparing the exact text on disk as
 * well as the values read back. Damaged files are written by hand to show where the lenient read,
 * the strict load and the update differ. Each test works under the fixture's root folder, in its
 * .norle directory.
 */
#include "pending_choices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server_test_support.h"

namespace norle::server {
namespace {

using protocol::ResolutionChoice;
using test_support::read_text;
using test_support::write_text;

class PendingChoicesTest : public test_support::ServerTest {
 protected:
  std::filesystem::path norle_dir() const { return root_ / ".norle"; }
};

// The parse result is used unchecked, so the text must be a valid id.
base::Uuid id_of(std::string_view text) { return *base::Uuid::parse(text); }

TEST_F(PendingChoicesTest, WrittenInIdOrderAndReadBack) {
  const base::Uuid low = id_of("0f000000-0000-4000-8000-000000000000");
  const base::Uuid high = id_of("a0000000-0000-4000-8000-000000000000");
  // The higher id is listed first, so the expected text shows that the order comes from the ids
  // and not from insertion.
  const PendingChoices choices = {{high, {ResolutionChoice::Edited{"fn a() {\n}"}}},
                                  {low, {ResolutionChoice::ThisSide{}}}};
  ASSERT_TRUE(save_pending_choices(norle_dir(), choices));
  // Compares the whole file, which also fixes the indentation, the escaped line break and the
  // missing newline at the end.
  EXPECT_EQ(read_text(pending_choices_path(norle_dir())),
            "{\n  \"0f000000-0000-4000-8000-000000000000\": \"this_side\",\n"
            "  \"a0000000-0000-4000-8000-000000000000\": {\n"
            "    \"edited\": \"fn a() {\\n}\"\n  }\n}");
  auto loaded = load_pending_choices(norle_dir());
  ASSERT_TRUE(loaded) << loaded.error().to_string();
  EXPECT_EQ(*loaded, choices);
}

TEST_F(PendingChoicesTest, AMissingFileIsEmptyAndAnUnreadableOneFailsOnlyTheStrictRead) {
  auto missing = load_pending_choices(norle_dir());
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  // The file is written directly, without a save before it, so its folder has to be made first.
  std::filesystem::create_directories(pending_choices_path(norle_dir()).parent_path());
  // This is valid JSON but a list where an object is expected, so it reaches the parsing error
  // rather than the reading one.
  write_text(pending_choices_path(norle_dir()), "[\"this_side\"]");
  auto strict = load_pending_choices(norle_dir());
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().to_string().rfind(
                "parsing " + pending_choices_path(norle_dir()).string() + ": ", 0),
            0u)
      << strict.error().to_string();
  EXPECT_TRUE(read_pending_choices(norle_dir()).empty());

  std::filesystem::remove(pending_choices_path(norle_dir()));
  // A folder at the file's path exists but cannot be read as a file, which must not be taken for a
  // missing file.
  std::filesystem::create_directory(pending_choices_path(norle_dir()));
  EXPECT_FALSE(load_pending_choices(norle_dir())) << "a folder in its place cannot be read";
  EXPECT_TRUE(read_pending_choices(norle_dir()).empty());
}

TEST_F(PendingChoicesTest, AnUpdateThatCannotLoadTheFileLeavesItAlone) {
  const store::Repo repo(root_);
  std::filesystem::create_directories(pending_choices_path(norle_dir()).parent_path());
  // The JSON stops after the colon, so the load inside the update fails; the callback must not run
  // and the text must stay byte for byte.
  write_text(pending_choices_path(norle_dir()), "{\"x\": ");
  bool changed = false;
  base::Status status = update_pending_choices(repo, [&](PendingChoices&) { changed = true; });
  EXPECT_FALSE(status);
  EXPECT_FALSE(changed);
  EXPECT_EQ(read_text(pending_choices_path(norle_dir())), "{\"x\": ");

  // With the damaged file gone, the same update starts from an empty map and succeeds.
  std::filesystem::remove(pending_choices_path(norle_dir()));
  const base::Uuid id = base::Uuid::new_v4();
  ASSERT_TRUE(update_pending_choices(
      repo, [&](PendingChoices& choices) { choices[id] = {ResolutionChoice::OtherSide{}}; }));
  EXPECT_EQ(read_pending_choices(norle_dir()),
            (PendingChoices{{id, {ResolutionChoice::OtherSide{}}}}));
}

}  // namespace
}  // namespace norle::server
