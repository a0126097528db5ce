/*
 * Exercises states on disk from end to end: storing them, loading them back through each source,
 * and the outcome when one is damaged, foreign or gone. Most tests store through one handle and
 * then load through a new one, whose caches are empty, so the result must come from the files.
 * Faults are made by editing or removing single files; the cache pack usually has to go first,
 * since a good pack would hide them. Blobs and changesets are covered at the end.
 */
#include "norle/store/objects/state_objects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "norle/engine/state_build.h"
#include "norle/json/json.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/state_json.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/protocol/wire/pack.h"
#include "norle/store/objects/fs_store.h"
#include "norle/test_support/error_text.h"
#include "norle/test_support/faulty_files.h"
#include "norle/test_support/json_text.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using norle::test_support::error_of;
using norle::test_support::pretty;
using protocol::Hash;
using protocol::WorkstreamState;
using test_support::read_text;
using test_support::write_text;

// Offers one long-lived handle, repo(), and new ones from load_fresh(). All of them are built on
// the same root_ and on unshared_, so they meet only through the disk.
class StateObjectsTest : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo_ptr_ = std::make_unique<Repo>(root_, unshared_);
  }
  const Repo& repo() const { return *repo_ptr_; }

  // Builds the state in memory without storing it as a state; tests call store_state() for that.
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that has
  // one.
  SharedState make_state(const engine::Contents& contents) {
    auto state = engine::state_from_files(contents, FsStore(repo().objects_dir()));
    EXPECT_TRUE(state.ok()) << state.error().to_string();
    return std::make_shared<const WorkstreamState>(std::move(*state));
  }
  Hash file_id(const SharedState& state, const std::string& key) {
    return protocol::file_hash_cached(state->files.at(key));
  }
  // Path in the current format, which ends in "bin"; the older layout uses the same folders with
  // "json".
  fs::path file_object(const Hash& id) const {
    return packed_object_path(repo().objects_dir() / "files", id, "bin");
  }
  fs::path manifest(const Hash& id) const {
    return packed_object_path(repo().objects_dir() / "states", id, "bin");
  }
  std::vector<std::string> names_in(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A file replaced through a temporary and a rename gets another inode, so an unchanged number
  // shows that it was not written again. Zero stands for a file that cannot be examined.
  static ino_t inode(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // The state loaded through a handle that has cached nothing.
  base::Result<SharedState> load_fresh(const Hash& id) {
    Repo fresh(root_, unshared_);
    return load_state(fresh, id);
  }
  // Files are compared by value, as two loads give separate objects. Equal sizes plus a lookup of
  // each key of a in b make the key sets equal. A failed ASSERT leaves only this helper, not the
  // calling test.
  static void expect_same_files(const WorkstreamState& a, const WorkstreamState& b) {
    EXPECT_EQ(a.id, b.id);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (const auto& [key, file] : a.files) EXPECT_EQ(*file, *b.files.at(key)) << key;
  }

  // Handles here share no states, so that every load reads the store.
  RecentStates unshared_{0};
  std::unique_ptr<Repo> repo_ptr_;
};

TEST_F(StateObjectsTest, StoringWritesEachFileObjectOnceTheManifestAndOnePack) {
  const SharedState first = make_state({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}});
  ASSERT_EQ(*store_state(repo(), first), first->id);
  const fs::path a = file_object(file_id(first, "a.txt"));
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_TRUE(fs::is_regular_file(file_object(file_id(first, "b.txt"))));
  EXPECT_TRUE(fs::is_regular_file(manifest(first->id)));
  EXPECT_EQ(names_in(repo().dir() / "cache" / "packs"),
            std::vector<std::string>{first->id.to_hex() + ".pack"});
  // Compares addresses: the handle caches the very object it was given, not a copy.
  EXPECT_EQ(repo().state_cache().find(first->id).get(), first.get());
  EXPECT_TRUE(repo().stored_files().contains(file_id(first, "a.txt")));

  // The shared content is written neither by this handle nor by a fresh one.
  const ino_t before = inode(a);
  const SharedState second = make_state({{"a.txt", "alpha\n"}, {"b.txt", "beta 2\n"}});
  ASSERT_TRUE(store_state(repo(), second).ok());
  Repo fresh(root_, unshared_);
  // The new handle has no record of stored files, so it must find on disk that a.txt's object
  // exists.
  const SharedState third = make_state({{"a.txt", "alpha\n"}, {"c.txt", "gamma\n"}});
  ASSERT_TRUE(store_state(fresh, third).ok());
  EXPECT_EQ(inode(a), before);
  std::size_t objects = 0;
  for (const auto& e : fs::recursive_directory_iterator(repo().objects_dir() / "files"))
    objects += e.is_regular_file();
  // Three states with two files each name six files, but the alpha content is common to all three:
  // alpha, beta, beta 2 and gamma make four objects.
  EXPECT_EQ(objects, 4u);

  // A state whose manifest exists is only cached: its removed pack stays gone.
  fs::remove(cache_pack_path(repo().dir(), first->id));
  Repo again(root_, unshared_);
  ASSERT_TRUE(store_state(again, first).ok());
  // The manifest is what marks a state as stored; had the files been written again, the pack would
  // be back.
  EXPECT_FALSE(fs::exists(cache_pack_path(repo().dir(), first->id)));
  EXPECT_NE(again.state_cache().find(first->id), nullptr);
}

// Keeps the clean-up within bounds: it goes by modification time, spares files that are not packs,
// and does not remove the pack that was just written.
TEST_F(StateObjectsTest, SixteenNewestPacksStayAndOtherFilesAreLeftAlone) {
  const fs::path packs = repo().dir() / "cache" / "packs";
  fs::create_directories(packs);
  write_text(packs / "notes.txt", "mine");
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  std::vector<Hash> ids;
  // Sixteen packs are dated a day back, one minute apart, so storing the 17th leaves one too many
  // and state 0 is the oldest. The dates are set after each store because writing a pack gives it
  // the current time.
  for (int i = 0; i < 17; ++i) {
    const SharedState state = make_state({{"n.txt", std::to_string(i)}});
    ASSERT_TRUE(store_state(repo(), state).ok());
    ids.push_back(state->id);
    // Distinct times, oldest first; the 17th keeps "now", the newest.
    if (i < 16)
      fs::last_write_time(cache_pack_path(repo().dir(), state->id),
                          day_ago + std::chrono::minutes(i));
  }
  const std::vector<std::string> names = names_in(packs);
  EXPECT_EQ(names.size(), 17u);  // 16 packs and notes.txt
  EXPECT_FALSE(fs::exists(cache_pack_path(repo().dir(), ids[0])));
  for (int i = 1; i < 17; ++i) EXPECT_TRUE(fs::exists(cache_pack_path(repo().dir(), ids[i]))) << i;
  EXPECT_EQ(read_text(packs / "notes.txt"), "mine");

  // The pack just written stays even when it is the oldest.
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
  // Puts the 16 remaining packs an hour ahead, so the next one written is older than all of them.
  for (int i = 1; i < 17; ++i) fs::last_write_time(cache_pack_path(repo().dir(), ids[i]), later);
  const SharedState late = make_state({{"n.txt", "late"}});
  ASSERT_TRUE(write_cache_pack(repo(), *late).ok());
  EXPECT_TRUE(fs::exists(cache_pack_path(repo().dir(), late->id)));
  // The 16 newest packs, the one just written and notes.txt make 18: the new pack is kept on top
  // of the sixteen.
  EXPECT_EQ(names_in(packs).size(), 18u);
}

// A pack is only a copy, so one that is damaged or belongs to another state must cost no more than
// a slower load.
TEST_F(StateObjectsTest, BadOrForeignCachePackIsReplacedFromTheManifest) {
  const SharedState a = make_state({{"a.txt", "alpha\n"}});
  const SharedState b = make_state({{"b.txt", "beta\n"}});
  ASSERT_TRUE(store_state(repo(), a).ok());
  ASSERT_TRUE(store_state(repo(), b).ok());
  const fs::path pack_a = cache_pack_path(repo().dir(), a->id);
  // Kept for comparison: the pack written after the repair must match it byte for byte.
  const std::string good = read_text(pack_a);
  // Another state's, damaged, and as a power cut leaves one unflushed:
  // empty, or cut short.
  for (const std::string& bad :
       {read_text(cache_pack_path(repo().dir(), b->id)), std::string("not a pack at all"),
        std::string(), good.substr(0, good.size() / 2)}) {
    SCOPED_TRACE(bad.size());
    // Writes over the pack the previous round repaired, so each case starts from a pack that is
    // bad in its own way. The first one is well formed and is caught only by its id.
    write_text(pack_a, bad);
    auto loaded = load_fresh(a->id);
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    expect_same_files(**loaded, *a);
    EXPECT_EQ(read_text(pack_a), good);
  }

  // From a good pack alone, even with the file objects gone.
  fs::remove_all(repo().objects_dir() / "files");
  auto from_pack = load_fresh(a->id);
  ASSERT_TRUE(from_pack.ok()) << from_pack.error().to_string();
  expect_same_files(**from_pack, *a);
}

TEST_F(StateObjectsTest, AStateReadsWhenItsPackCannotBeWritten) {
  const SharedState a = make_state({{"a.txt", "alpha\n"}});
  ASSERT_TRUE(store_state(repo(), a).ok());
  const fs::path pack = cache_pack_path(repo().dir(), a->id);
  // Without this the load would be served by the pack and would write nothing.
  fs::remove(pack);
  norle::test_support::FaultyFiles full_disk;
  const platform::FilesOverride faults(full_disk);
  // The first write fails as on a full disk. Loading from the manifest only reads until the pack
  // is written, so that is the write it hits.
  full_disk.fail_at(norle::test_support::FaultyFiles::Step::Write, 1, ENOSPC);
  auto loaded = load_fresh(a->id);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  expect_same_files(**loaded, *a);
  // Proves that a write was tried and failed; otherwise the test could pass without testing
  // anything.
  EXPECT_TRUE(full_disk.fault_happened());
  EXPECT_FALSE(fs::exists(pack));
}

// Writes a state by hand in the older JSON layout, loads it, and then damages its parts one at a
// time.
TEST_F(StateObjectsTest, LegacyLayoutLoadsVerifiedAndGetsAPack) {
  const SharedState state = make_state({{"a.txt", "alpha\n"}, {"src/b.txt", "beta\n"}});
  protocol::StateManifest legacy{state->id, {}};
  for (const auto& [key, file] : state->files) {
    const Hash id = file_id(state, key);
    legacy.files[key] = id;
    const std::string text = pretty(*file);
    write_text(packed_object_path(repo().objects_dir() / "files", id, "json"), text);
  }
  write_text(packed_object_path(repo().objects_dir() / "states", state->id, "json"),
             pretty(legacy));

  // No binary manifest exists here, so this is true only because the JSON one counts too.
  EXPECT_TRUE(has_state(repo(), state->id));
  auto loaded = load_state(repo(), state->id);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  expect_same_files(**loaded, *state);
  EXPECT_TRUE(fs::exists(cache_pack_path(repo().dir(), state->id)));
  // Loading adds a cache pack but does not convert the stored state to the current format.
  EXPECT_FALSE(fs::exists(manifest(state->id)));

  // A legacy file object whose content is another file's.
  fs::remove(cache_pack_path(repo().dir(), state->id));
  const Hash a_id = file_id(state, "a.txt");
  const fs::path a_json = packed_object_path(repo().objects_dir() / "files", a_id, "json");
  // The JSON parses without fault; only the comparison of its hash with the id tells that it is
  // the wrong file.
  write_text(a_json, read_text(packed_object_path(repo().objects_dir() / "files",
                                                  file_id(state, "src/b.txt"), "json")));
  EXPECT_EQ(error_of(load_fresh(state->id)),
            "file object " + protocol::short_hash(a_id) + " (a.txt) is corrupt");
  // The number stands at the 10th character, which is the column the message gives.
  write_text(a_json, "{\"path\": 1}");
  EXPECT_EQ(error_of(load_fresh(state->id)),
            "parsing " + a_json.string() +
                ": invalid type: integer `1`, expected a string at line 1 column 10");
  fs::remove(a_json);
  EXPECT_EQ(error_of(load_fresh(state->id)),
            "file object " + protocol::short_hash(a_id) + " (a.txt) is missing");

  // Legacy files that add up to another state.
  const SharedState other = make_state({{"o.txt", "other\n"}});
  // The manifest names the right state but lists no files, so the id computed from them is that of
  // the empty state and does not match.
  write_text(packed_object_path(repo().objects_dir() / "states", other->id, "json"),
             pretty(protocol::StateManifest{other->id, {}}));
  EXPECT_EQ(error_of(load_fresh(other->id)),
            "state " + protocol::short_hash(other->id) + " is corrupt");
}

TEST_F(StateObjectsTest, ManifestFaultsAndAMissingState) {
  const SharedState a = make_state({{"a.txt", "alpha\n"}});
  const SharedState b = make_state({{"b.txt", "beta\n"}});
  ASSERT_TRUE(store_state(repo(), a).ok());
  ASSERT_TRUE(store_state(repo(), b).ok());
  // State a must now be read through its manifest, which the next steps damage.
  fs::remove(cache_pack_path(repo().dir(), a->id));
  const std::string h10 = protocol::short_hash(a->id);

  std::string damaged = read_text(manifest(a->id));
  // Flips the lowest bit of the middle byte; the length stays the same, so the checksum has to
  // notice it.
  damaged[damaged.size() / 2] ^= 1;
  write_text(manifest(a->id), damaged);
  EXPECT_EQ(error_of(load_fresh(a->id)), "state " + h10 + ": corrupt pack: checksum mismatch");
  // Damage is kept apart from absence, so a caller that tests for MissingState does not take a
  // damaged state for one that was never stored.
  EXPECT_FALSE(load_fresh(a->id).error().holds<MissingState>());

  // This manifest is whole and passes its checksum, so only the id inside it gives it away.
  write_text(manifest(a->id), read_text(manifest(b->id)));
  EXPECT_EQ(error_of(load_fresh(a->id)), "state " + h10 + " is corrupt");
  EXPECT_EQ(state_manifest(Repo(root_, unshared_), a->id).error().to_string(),
            "state " + h10 + " is corrupt");

  fs::remove(manifest(a->id));
  // A new handle is needed: repo() still has the state in its cache and would answer true.
  EXPECT_FALSE(has_state(Repo(root_, unshared_), a->id));
  EXPECT_EQ(error_of(load_fresh(a->id)), "state " + h10 + " is missing from .norle/objects");
  EXPECT_TRUE(load_fresh(a->id).error().holds<MissingState>());

  // A file object missing behind a manifest.
  fs::remove(cache_pack_path(repo().dir(), b->id));
  const Hash b_file = file_id(b, "b.txt");
  fs::remove(file_object(b_file));
  EXPECT_EQ(error_of(load_fresh(b->id)),
            "file object " + protocol::short_hash(b_file) + " (b.txt) is missing");
  // MissingState speaks of the state as a whole; a lost file object behind an existing manifest is
  // an ordinary error.
  EXPECT_FALSE(load_fresh(b->id).error().holds<MissingState>());
  // The manifest is still read without its file objects.
  auto files = state_manifest(Repo(root_, unshared_), b->id);
  ASSERT_TRUE(files.ok()) << files.error().to_string();
  EXPECT_EQ(*files, (protocol::ManifestFiles{{"b.txt", b_file}}));
}

TEST_F(StateObjectsTest, FilesOfAStateCachedOrNot) {
  const SharedState state = make_state({{"a.txt", "alpha\n"}, {"b.txt", "beta\n"}});
  ASSERT_TRUE(store_state(repo(), state).ok());
  // A file object comes back under the key it is asked for.
  auto renamed = load_file_object(repo(), "c.txt", file_id(state, "b.txt"));
  ASSERT_TRUE(renamed.ok()) << renamed.error().to_string();
  EXPECT_EQ(renamed->path, "c.txt");
  EXPECT_EQ(renamed->segments, state->files.at("b.txt")->segments);

  // The round with true reads through repo(), which cached the state when storing it; the other
  // reads through a new handle and has to go to the manifest.
  for (bool cached : {true, false}) {
    Repo fresh(root_, unshared_);
    const Repo& handle = cached ? repo() : fresh;
    auto b = load_state_file(handle, state->id, "b.txt");
    ASSERT_TRUE(b.ok() && *b) << cached;
    EXPECT_EQ(**b, *state->files.at("b.txt"));
    auto none = load_state_file(handle, state->id, "c.txt");
    ASSERT_TRUE(none.ok());
    // The result is ok but its pointer is null: a file the state does not have is an answer, not a
    // failure.
    EXPECT_EQ(*none, nullptr);
    // Holds in both rounds: in the first the new handle is not used, and in the second reading
    // single files does not cache the state.
    EXPECT_EQ(fresh.state_cache().find(state->id), nullptr);
  }

  // A state without files must be told apart from a missing one: it loads, its manifest is empty,
  // and looking up a file gives null.
  const SharedState empty = make_state({});
  ASSERT_TRUE(store_state(Repo(root_, unshared_), empty).ok());
  auto loaded = load_fresh(empty->id);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_TRUE((*loaded)->files.empty());
  EXPECT_EQ(*state_manifest(Repo(root_, unshared_), empty->id), protocol::ManifestFiles{});
  EXPECT_EQ(*load_state_file(Repo(root_, unshared_), empty->id, "a.txt"), nullptr);

  // A state not stored here comes from the backend.
  const SharedState remote = make_state({{"r.txt", "remote\n"}});
  int asked = 0;
  const ReadState ask = [&](const Hash& id) -> base::Result<SharedState> {
    ++asked;
    EXPECT_EQ(id, remote->id);
    return remote;
  };
  // Compares pointers, so the file must be the very one held by the state that the callback
  // returned.
  EXPECT_EQ(*file_in_state(repo(), ask, remote->id, "r.txt"), remote->files.at("r.txt"));
  EXPECT_EQ(*file_in_state(repo(), ask, remote->id, "x.txt"), nullptr);
  EXPECT_EQ(**file_in_state(repo(), ask, state->id, "a.txt"), *state->files.at("a.txt"));
  // Two lookups in the remote state asked twice, since nothing is cached between them. The third
  // was for a state stored here and did not ask.
  EXPECT_EQ(asked, 2);
}

TEST_F(StateObjectsTest, MissingBlobsAndChangesets) {
  const Hash present = protocol::hash_bytes("present");
  const Hash absent = protocol::hash_bytes("absent");
  const Hash folder = protocol::hash_bytes("folder");
  fs::create_directories(blob_object_path(repo().objects_dir(), present).parent_path());
  write_text(blob_object_path(repo().objects_dir(), present), "present");
  // A folder where a blob should be is reported as missing, so existence of the path is not
  // enough.
  fs::create_directories(blob_object_path(repo().objects_dir(), folder));
  std::vector<Hash> expected = {absent, folder};
  // The result is compared as an ordered list, and the order of two hashes is not known
  // beforehand, so the expected one is sorted.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(missing_blobs(repo(), {present, absent, folder}), expected);
  EXPECT_TRUE(missing_blobs(repo(), {}).empty());

  const protocol::Changeset changeset = protocol::Changeset::create(
      {.change_id = base::Uuid::new_v4(), .author = "ann", .intent = "tidy"});
  EXPECT_EQ(*store_changeset(repo(), changeset), changeset.id);
  EXPECT_EQ(*load_changeset(repo(), changeset.id), changeset);
  EXPECT_EQ(load_changeset(repo(), absent).error().to_string(),
            "changeset " + protocol::short_hash(absent) + " is missing from .norle/objects");
  // The copy keeps the id made for the first intent, so its content no longer matches its id and
  // storing it must fail.
  protocol::Changeset forged = changeset;
  forged.intent = "other";
  EXPECT_FALSE(store_changeset(repo(), forged).ok());
}

}  // namespace
}  // namespace norle::store
