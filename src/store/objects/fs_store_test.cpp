/*
 * Exercises the file-backed object store through its raw get, put and has calls and through the
 * engine functions that add hashing, decoding and checks on top. Tests typically store an object,
 * alter its file behind the store's back, and then compare the answer or the exact error text.
 * Blob bytes are verified against their key, while the raw calls keep other kinds as given. The
 * process also remembers which blob files it found sound, so tests of that memory wait for a file
 * to settle and measure how many bytes are read.
 */
#include "norle/store/objects/fs_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <variant>

#include "norle/engine/apply_error.h"
#include "norle/engine/state_build.h"
#include "norle/json/json.h"
#include "norle/platform/files.h"
#include "norle/protocol/values/content_hash.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

using engine::check_blob;
using engine::check_blobs;
using engine::find_apply_error;
using engine::find_store_error;
using engine::fresh_file_state;
using engine::get_blob;
using engine::get_changeset;
using engine::ObjectKind;
using engine::put_blob;
using engine::put_changeset;
using engine::StoreError;
using protocol::Changeset;
using protocol::Hash;
using test_support::read_text;
using test_support::write_text;
namespace fs = std::filesystem;

class FsStoreTest : public test_support::StoreTest {
 protected:
  // Each call makes a separate FsStore over the same root_, so the handles meet in the files below
  // it.
  FsStore store() const { return FsStore(root_); }
};

// Makes a key with a chosen folder without hashing anything: (0xC3, 0x01) lies in folder "c3"
// under a name of 31 times "01". Such a key matches no particular content, so it serves for absent
// objects and for raw puts of kinds that are not verified.
Hash with_first_bytes(std::uint8_t first, std::uint8_t rest) {
  Hash h;
  h.bytes.fill(rest);
  h.bytes[0] = first;
  return h;
}

// An error without a StoreError turns into a text that equals no expected message, so the failed
// comparison prints the real error.
std::string corrupt_text(const base::Error& error) {
  const StoreError* e = find_store_error(error);
  return e ? e->text() : "no StoreError: " + error.to_string();
}

// Every entry below `dir`, relative to it.
std::set<std::string> tree(const fs::path& dir) {
  // Folders are listed as well as files, so a single blob below "blobs" gives two entries: its
  // two-digit folder and the object.
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out.insert(fs::relative(entry.path(), dir).string());
  }
  return out;
}

// The bytes this process read through system calls while `work` ran
// ("rchar" of /proc/self/io).
std::uint64_t bytes_read_by(const std::function<void()>& work) {
  // The file is read as pairs of a name and a number until "rchar:" turns up. If it cannot be
  // opened or lacks that field, the result is 0.
  const auto rchar = [] {
    std::ifstream io("/proc/self/io");
    std::string field;
    std::uint64_t value = 0;
    while (io >> field >> value) {
      if (field == "rchar:") return value;
    }
    return std::uint64_t{0};
  };
  // rchar also counts reads served from the page cache, so a warm cache does not hide a read. The
  // difference includes the measurement's own read of /proc/self/io, which is why callers compare
  // against a bound such as 4096 and not against 0.
  const std::uint64_t before = rchar();
  work();
  return rchar() - before;
}

Changeset sample_changeset() {
  using O = protocol::Operation;
  return Changeset::create(
      {.author = "ana", .intent = "fix", .ops = {O{O::FileDelete{"a.txt", std::nullopt}}}});
}

TEST_F(FsStoreTest, EmptyBlobGoesUnderItsHashInTheTwoLevelLayout) {
  const auto store = this->store();
  const std::string empty_hex = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
  base::Result<Hash> key = put_blob(store, "");
  ASSERT_TRUE(key.ok()) << key.error().to_string();
  EXPECT_EQ(key->to_hex(), empty_hex);
  EXPECT_EQ(blob_object_path(root_, *key), root_ / "blobs" / "af" / empty_hex.substr(2));
  // The listing must match exactly, so it also shows that no temporary file and no folder of
  // another kind was created.
  EXPECT_EQ(tree(root_),
            (std::set<std::string>{"blobs", "blobs/af", "blobs/af/" + empty_hex.substr(2)}));

  // A write that renames a new file into place would change the inode number, so an equal number
  // shows that the second put left the existing file alone.
  struct stat before;
  ASSERT_EQ(stat(blob_object_path(root_, *key).c_str(), &before), 0);
  ASSERT_TRUE(put_blob(store, "").ok());
  struct stat after;
  ASSERT_EQ(stat(blob_object_path(root_, *key).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "a second put rewrote the blob";
  EXPECT_EQ(*get_blob(store, *key), std::optional<std::string>(""));
}

TEST_F(FsStoreTest, PathsUseLowerCaseDigitsAndTheFirstTwoAsFolder) {
  std::string rest;
  for (int i = 0; i < 31; ++i) rest += "ab";
  // The zero byte must keep both digits, giving folder "00", and each of the other 31 bytes gives
  // "ab" in lower case.
  EXPECT_EQ(object_path("/r", ObjectKind::Changeset, with_first_bytes(0x00, 0xAB)),
            fs::path("/r/changesets/00/" + rest));
  EXPECT_EQ(object_path("/r", ObjectKind::State, with_first_bytes(0xC3, 0x01)).parent_path(),
            fs::path("/r/states/c3"));
}

TEST_F(FsStoreTest, MissingObjectsReadAsNoneWithoutAnyFolder) {
  const auto store = this->store();
  const Hash key = with_first_bytes(0x12, 0x34);
  for (ObjectKind kind : {ObjectKind::Blob, ObjectKind::Changeset, ObjectKind::State}) {
    EXPECT_EQ(*store.get(kind, key), std::nullopt);
    EXPECT_FALSE(*store.has(kind, key));
  }
  // This key shares its first byte 0x12 with `key` but not the rest, so the folder now exists
  // while the file asked for does not.
  ASSERT_TRUE(store.put(ObjectKind::State, with_first_bytes(0x12, 0), "s").ok());
  EXPECT_EQ(*store.get(ObjectKind::State, key), std::nullopt);  // 2-digit folder there, file not
  EXPECT_EQ(*get_blob(store, key), std::nullopt);
  // Neither a read nor a presence check may create folders, and no blob has been put.
  EXPECT_FALSE(fs::exists(root_ / "blobs"));
}

TEST_F(FsStoreTest, OnlyARegularFileHoldsAnObjectAndAnythingElseInTheWayFails) {
  const auto store = this->store();
  const std::string bytes = "content";
  const Hash key = protocol::hash_bytes(bytes);
  const fs::path folder_path = blob_object_path(root_, key);
  fs::create_directories(folder_path);
  const std::string not_regular =
      "object store I/O error: object path is not a regular file: " + folder_path.string();

  // has answers false for anything but a regular file, while get and put must fail here. Reading
  // the folder as absent would hide that something blocks the object's place.
  EXPECT_FALSE(*store.has(ObjectKind::Blob, key));
  base::Result<std::optional<std::string>> read = store.get(ObjectKind::Blob, key);
  ASSERT_FALSE(read.ok()) << "a folder at the object path read as absent";
  EXPECT_EQ(corrupt_text(read.error()), not_regular);
  base::Status put = store.put(ObjectKind::Blob, key, bytes);
  ASSERT_FALSE(put.ok()) << "a put over a folder reported success";
  EXPECT_EQ(corrupt_text(put.error()), not_regular);
  EXPECT_FALSE(put_blob(store, bytes).ok());

  // A FIFO is neither present nor read (and does not block the reader).
  const Hash fifo_key = protocol::hash_bytes("other");
  const fs::path fifo_path = blob_object_path(root_, fifo_key);
  fs::create_directories(fifo_path.parent_path());
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a store
  // that opened it plainly would hang this test.
  ASSERT_EQ(mkfifo(fifo_path.c_str(), 0600), 0);
  EXPECT_FALSE(*store.has(ObjectKind::Blob, fifo_key));
  read = store.get(ObjectKind::Blob, fifo_key);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(corrupt_text(read.error()),
            "object store I/O error: object path is not a regular file: " + fifo_path.string());
  EXPECT_FALSE(store.put(ObjectKind::Blob, fifo_key, "other").ok());

  // A file where the 2-digit folder belongs.
  const Hash blocked = with_first_bytes(0x77, 0x01);
  fs::create_directories(root_ / "states");
  write_text(root_ / "states" / "77", "not a folder");
  // The path runs through a file, which gives ENOTDIR and not ENOENT. Only a plain absence reads
  // as none; this error has to reach the caller with its code.
  read = store.get(ObjectKind::State, blocked);
  ASSERT_FALSE(read.ok());
  const base::OsError* os = read.error().find<base::OsError>();
  ASSERT_NE(os, nullptr) << read.error().to_string();
  EXPECT_EQ(os->code(), ENOTDIR);
  EXPECT_FALSE(*store.has(ObjectKind::State, blocked));
}

// Runs `f` with no file descriptor to spare, so that every open fails with
// EMFILE.
template <typename F>
auto without_free_descriptors(F f) {
  rlimit old;
  getrlimit(RLIMIT_NOFILE, &old);
  rlimit none = old;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again
  // afterwards without privileges. Descriptors that are already open keep working, but the limit
  // holds for the whole process, so `f` should do nothing beyond the call under test.
  none.rlim_cur = 0;
  setrlimit(RLIMIT_NOFILE, &none);
  auto result = f();
  setrlimit(RLIMIT_NOFILE, &old);
  return result;
}

TEST_F(FsStoreTest, IoFailuresKeepTheirErrnoUpToTheEngine) {
  const auto store = this->store();
  // The byte 0xFF never occurs in valid UTF-8, so this content cannot pass for text. The space
  // after it also ends the hex escape, which would otherwise take in the "b".
  const std::string bytes = "\xFF binary";
  base::Result<Hash> put = without_free_descriptors([&] { return put_blob(store, bytes); });
  ASSERT_FALSE(put.ok());
  // The code must be found in two places: in the Io variant of the StoreError and in the OsError
  // that the error carries.
  const StoreError* error = find_store_error(put.error());
  ASSERT_NE(error, nullptr);
  ASSERT_TRUE(std::holds_alternative<StoreError::Io>(error->v));
  EXPECT_EQ(std::get<StoreError::Io>(error->v).os_code, EMFILE);
  ASSERT_NE(put.error().find<base::OsError>(), nullptr);
  EXPECT_EQ(put.error().find<base::OsError>()->code(), EMFILE);

  // Through state building, as the engine's own error.
  base::Result<protocol::FileState> built =
      without_free_descriptors([&] { return fresh_file_state("a.bin", bytes, store); });
  ASSERT_FALSE(built.ok());
  ASSERT_NE(find_apply_error(built.error()), nullptr);
  ASSERT_NE(built.error().find<base::OsError>(), nullptr) << built.error().to_string();
  EXPECT_EQ(built.error().find<base::OsError>()->code(), EMFILE);
  EXPECT_TRUE(built.error().to_string().starts_with("object store I/O error: writing "))
      << built.error().to_string();
  // The same call succeeds once descriptors are available again, which ties the failure above to
  // the limit and not to the input.
  EXPECT_TRUE(fresh_file_state("a.bin", bytes, store).ok());
}

TEST_F(FsStoreTest, CorruptBlobIsReportedAndReplacedByAPutOfTheRightBytes) {
  const auto store = this->store();
  // Damage of the same length (a flipped byte) and of another (a torn
  // write), in a small blob and past the first piece a large one is read in.
  std::string large(700 << 10, 'l');
  std::string large_flipped = large;
  // The changed byte is the last of 716800, so a check that stopped after the first piece would
  // miss it.
  large_flipped.back() = 'L';
  const struct {
    std::string bytes;
    std::string damaged;
  } cases[] = {{"hello world", "hellO world"},
               {"hello world", "hello"},
               {large, large_flipped},
               {large, large.substr(0, 300 << 10)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damaged.substr(0, 12) + " of " + std::to_string(c.damaged.size()));
    // Two cases share the same bytes and so the same key. Clearing the folder gives each case a
    // fresh object and keeps the entry count below meaningful.
    fs::remove_all(root_ / "blobs");
    const Hash key = *put_blob(store, c.bytes);
    EXPECT_TRUE(*check_blob(store, key));
    // This writes to the object's file directly, past the store, so the name still promises the
    // original bytes.
    write_text(blob_object_path(root_, key), c.damaged);

    base::Result<std::optional<std::string>> read = get_blob(store, key);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(corrupt_text(read.error()), "corrupt Blob object " + key.to_hex());
    base::Result<bool> checked = check_blob(store, key);
    ASSERT_FALSE(checked.ok()) << "a damaged blob checked as sound";
    EXPECT_EQ(corrupt_text(checked.error()), "corrupt Blob object " + key.to_hex());
    // Reading and checking only report the damage; neither removes nor repairs the file.
    EXPECT_EQ(read_text(blob_object_path(root_, key)), c.damaged) << "the store touched it";
    // Presence goes by the file alone and says nothing about its bytes.
    EXPECT_TRUE(*store.has(ObjectKind::Blob, key));

    // A put cannot stop at finding the name taken: it has to notice that the bytes there are wrong
    // and replace them.
    ASSERT_TRUE(put_blob(store, c.bytes).ok());
    EXPECT_EQ(*get_blob(store, key), std::optional<std::string>(c.bytes));
    EXPECT_EQ(tree(root_ / "blobs").size(), 2u) << "a temporary file was left";
  }
  // An absent blob is the answer false, not an error, which keeps it apart from a damaged one.
  EXPECT_FALSE(*check_blob(store, protocol::hash_bytes("never stored")));
}

TEST_F(FsStoreTest, ABlobFoundSoundIsReadAgainOnlyOnceItsFileChanged) {
  const auto store = this->store();
  const std::string bytes(1 << 20, 'v');
  const Hash key = *put_blob(store, bytes);
  const fs::path path = blob_object_path(root_, key);
  // Only a file changed a second or more before it was read is remembered.
  EXPECT_GE(bytes_read_by([&] { EXPECT_TRUE(*check_blob(store, key)); }), bytes.size());
  EXPECT_GE(bytes_read_by([&] { EXPECT_TRUE(*check_blob(store, key)); }), bytes.size());
  // Waits until the file last changed a second ago.
  const platform::FileInfo info = *platform::files().info(path);
  // The target is the file's change time plus one second, with the nanoseconds included, converted
  // to the system clock's own unit.
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.changed_seconds + 1) +
          std::chrono::nanoseconds(info.changed_nanos))));
  // This check still reads the whole file, but the file is now old enough for the result to be
  // remembered.
  EXPECT_TRUE(*check_blob(store, key));

  // Neither the check nor the put of the same bytes may read the blob: together they stay below
  // 4096 bytes, against 1048576 for one full read.
  EXPECT_LT(bytes_read_by([&] {
              EXPECT_TRUE(*check_blob(store, key));
              EXPECT_TRUE(put_blob(store, bytes).ok());
            }),
            4096u);
  // Dropping the memory brings the full read back, so the small count above came from the memory.
  // The check that follows records the file as sound again, which sets up the damage below.
  forget_verified_objects();
  EXPECT_GE(bytes_read_by([&] { EXPECT_TRUE(*check_blob(store, key)); }), bytes.size());

  // Damage of the same size, right after it was found sound again.
  std::string flipped = bytes;
  // One byte in the middle changes and the size stays the same, so comparing sizes alone could not
  // reveal it.
  flipped[bytes.size() / 2] = 'V';
  write_text(path, flipped);
  base::Result<bool> checked = check_blob(store, key);
  ASSERT_FALSE(checked.ok()) << "a damaged blob checked as sound";
  EXPECT_EQ(corrupt_text(checked.error()), "corrupt Blob object " + key.to_hex());
  // The put, too, must notice that the remembered result no longer fits the file, or it would skip
  // the write and leave the damage in place.
  ASSERT_TRUE(put_blob(store, bytes).ok());
  EXPECT_EQ(read_text(path), bytes) << "the damaged copy stayed";
}

// A check's answer as text: "present", "absent" or the error.
std::string answer(const base::Result<bool>& checked) {
  if (!checked.ok()) return corrupt_text(checked.error());
  return *checked ? "present" : "absent";
}

// Bytes of `size` whose blob lies in a folder of no key in `taken`, which
// gains it.
std::string bytes_in_own_folder(const std::string& seed, std::size_t size,
                                std::set<std::uint8_t>& taken) {
  // Tries "seed#0", "seed#1" and so on, padded with dots, until the first hash byte is new to
  // `taken`. It ends only while one of the 256 possible first bytes is still free. Taking the
  // larger of the two sizes keeps the seed and number whole when `size` is smaller.
  for (int n = 0;; ++n) {
    std::string bytes = seed + "#" + std::to_string(n);
    bytes.resize(std::max(size, bytes.size()), '.');
    if (taken.insert(protocol::hash_bytes(bytes).bytes[0]).second) return bytes;
  }
}

// Compares check_blobs with check_blob over blobs that were left alone, removed, replaced or
// damaged, after some of them had been recorded as sound. The order matters: store everything,
// wait for the files to settle, verify, and only then change them, so that a stale record would
// show up as a wrong answer.
TEST_F(FsStoreTest, ABatchCheckAnswersForEachBlobAsItsOwnCheck) {
  const auto store = this->store();
  const fs::path blobs = root_ / "blobs";
  // Each case in a folder of its own, set up once every blob has settled
  // and those to verify have been found sound.
  enum class Change {
    None,
    Remove,
    RenameOtherBytesOver,
    RenameSameBytesOver,
    DamageInPlace,
    ReplaceFolder
  };
  struct Case {
    const char* name;
    bool stored;
    bool verified;
    Change change;
    std::string expected;  // empty: "corrupt Blob object <hex>"
  };
  const Case cases[] = {
      {"sound, verified", true, true, Change::None, "present"},
      {"sound, never verified", true, false, Change::None, "present"},
      {"never stored, no folder", false, false, Change::None, "absent"},
      {"removed after verified", true, true, Change::Remove, "absent"},
      {"other bytes renamed over", true, true, Change::RenameOtherBytesOver, ""},
      {"own bytes renamed over", true, true, Change::RenameSameBytesOver, "present"},
      {"damaged in place, same size", true, true, Change::DamageInPlace, ""},
      {"folder replaced, damaged copy", true, true, Change::ReplaceFolder, ""},
      {"damaged in place, never verified", true, false, Change::DamageInPlace, ""},
  };
  std::set<std::uint8_t> taken;
  std::vector<std::string> bytes;
  for (const Case& c : cases) {
    // The case's name is the seed, so each case has its own content, and `taken` keeps its folder
    // apart from those of the other cases.
    bytes.push_back(bytes_in_own_folder(c.name, 5000, taken));
    if (c.stored) {
      ASSERT_TRUE(put_blob(store, bytes.back()).ok());
    }
  }
  // Many more, several to a folder, all found sound, in other folders.
  std::vector<Hash> sound;
  // Candidates that fall into one of the nine case folders are skipped. The 600 that remain share
  // at most 247 folders, so at least one folder holds three or more.
  for (int i = 0; sound.size() < 600; ++i) {
    const std::string many = "many " + std::to_string(i);
    if (!taken.contains(protocol::hash_bytes(many).bytes[0])) {
      sound.push_back(*put_blob(store, many));
    }
  }

  // The blob stored last has the latest change time, so waiting for it covers those stored before
  // it.
  const platform::FileInfo last = *platform::files().info(blob_object_path(root_, sound.back()));
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(last.changed_seconds + 1) +
          std::chrono::nanoseconds(last.changed_nanos))));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Blobs marked as not verified are left unread here, so the batch meets them without any
    // record.
    if (cases[i].verified) {
      ASSERT_TRUE(*check_blob(store, protocol::hash_bytes(bytes[i])));
    }
  }
  for (const Hash& key : sound) {
    ASSERT_TRUE(*check_blob(store, key));
  }

  std::vector<Hash> keys;
  std::vector<std::string> expected;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Hash key = protocol::hash_bytes(bytes[i]);
    const fs::path path = blob_object_path(root_, key);
    std::string other = bytes[i];
    // Flipping the lowest bit of the middle byte gives different content of the same length.
    other[other.size() / 2] ^= 1;
    switch (c.change) {
      case Change::None:
        break;
      case Change::Remove:
        fs::remove(path);
        break;
      case Change::RenameOtherBytesOver:
      case Change::RenameSameBytesOver:
        // The file is written beside the object and renamed over it, so the path now names another
        // file than the one verified. With its own bytes it must still read as present; with the
        // others, as corrupt.
        write_text(path.parent_path() / "incoming",
                   c.change == Change::RenameOtherBytesOver ? other : bytes[i]);
        fs::rename(path.parent_path() / "incoming", path);
        break;
      case Change::DamageInPlace:
        write_text(path, other);
        break;
      case Change::ReplaceFolder:
        // The verified file moves away with its folder, and a damaged copy takes its path in a new
        // folder of the same name. One case alone may use this change, since a second rename onto
        // the filled "old" folder would fail.
        fs::rename(path.parent_path(), blobs / "old");
        write_text(path, other);
        break;
    }
    keys.push_back(key);
    expected.push_back(c.expected.empty() ? "corrupt Blob object " + key.to_hex() : c.expected);
    labels.push_back(c.name);
    // The cases between sound blobs, so that an answer out of place shows.
    keys.push_back(sound[i]);
    expected.push_back("present");
    labels.push_back("sound");
  }
  // A repeated key must be answered at both of its positions. With nine cases, each followed by a
  // sound blob, the batch has 19 keys.
  keys.push_back(keys.front());
  expected.push_back(expected.front());
  labels.push_back("the first again");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first batch" : "after each checked alone");
    // The first batch runs before any single check has seen the changes. The single checks below
    // may alter what is remembered, so the second batch shows that the answers do not depend on
    // that.
    const std::vector<base::Result<bool>> batch = check_blobs(store, keys);
    ASSERT_EQ(batch.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(labels[i]);
      EXPECT_EQ(answer(batch[i]), expected[i]);
      EXPECT_EQ(answer(check_blob(store, keys[i])), expected[i]);
    }
  }
  // All 600 blobs were recorded as sound and have not changed since, so the whole batch must get
  // by on less than 4096 bytes read.
  EXPECT_LT(bytes_read_by([&] {
              const std::vector<base::Result<bool>> batch = check_blobs(store, sound);
              EXPECT_TRUE(std::ranges::all_of(batch, [](const base::Result<bool>& checked) {
                return checked.ok() && *checked;
              }));
            }),
            4096u)
      << "blobs found sound were read again";
  EXPECT_TRUE(check_blobs(store, {}).empty());
}

TEST_F(FsStoreTest, APartFileIsAdoptedOnlyWhenItHoldsTheBlob) {
  const auto store = this->store();
  const std::string bytes(300 << 10, 'p');
  const Hash key = protocol::hash_bytes(bytes);
  // The part file lies in the object's own folder, so it can be renamed into place without
  // crossing file systems.
  const fs::path part = store.blob_part_path(key);
  const fs::path object = blob_object_path(root_, key);
  EXPECT_EQ(part.parent_path(), object.parent_path());
  EXPECT_EQ(part.filename(), object.filename().string() + ".part");
  fs::create_directories(part.parent_path());

  // Bytes that are not the blob: refused and removed, nothing in place.
  write_text(part, bytes.substr(1));
  base::Status adopted = store.adopt_blob(part, key);
  ASSERT_FALSE(adopted.ok());
  EXPECT_EQ(corrupt_text(adopted.error()), "corrupt Blob object " + key.to_hex());
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(*store.has(ObjectKind::Blob, key));

  // No part file at all.
  adopted = store.adopt_blob(part, key);
  ASSERT_FALSE(adopted.ok());
  ASSERT_NE(adopted.error().find<base::OsError>(), nullptr) << adopted.error().to_string();
  EXPECT_EQ(adopted.error().find<base::OsError>()->code(), ENOENT);

  // The blob, over a damaged copy: it takes the object's place.
  write_text(object, "damaged");
  write_text(part, bytes);
  adopted = store.adopt_blob(part, key);
  ASSERT_TRUE(adopted.ok()) << adopted.error().to_string();
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(*get_blob(store, key), std::optional<std::string>(bytes));
  EXPECT_EQ(tree(root_ / "blobs").size(), 2u) << "a file was left beside the object";
}

TEST_F(FsStoreTest, ObjectsOfOtherKindsKeepTheirBytesUnverified) {
  const auto store = this->store();
  const Hash key = with_first_bytes(0x5a, 0x5a);
  // The key is not the hash of these bytes, yet the raw put and get accept them, since objects of
  // this kind are not checked against their key here.
  ASSERT_TRUE(store.put(ObjectKind::State, key, "state bytes").ok());
  EXPECT_EQ(*store.get(ObjectKind::State, key), std::optional<std::string>("state bytes"));
  // The same key under another kind is a separate object, because each kind has its own folder.
  EXPECT_FALSE(*store.has(ObjectKind::Blob, key));
  EXPECT_EQ(store.blob_known_present(key), 2);
}

TEST_F(FsStoreTest, ChangesetRoundTripAndItsChecks) {
  const auto store = this->store();
  const Changeset changeset = sample_changeset();
  // A field changed after the id was computed: refused, nothing written.
  Changeset stale = changeset;
  // The id still belongs to the old intent, so recomputing it from the fields gives something
  // else. stale.id equals changeset.id, which means the put of the unchanged changeset below
  // starts from an empty place.
  stale.intent = "other";
  base::Status refused = put_changeset(store, stale);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(corrupt_text(refused.error()), "corrupt Changeset object " + stale.id.to_hex());
  EXPECT_FALSE(*store.has(ObjectKind::Changeset, stale.id));

  ASSERT_TRUE(put_changeset(store, changeset).ok());
  std::string compact;
  json::to_compact(changeset, compact);
  // The object's bytes are the compact JSON of the changeset, compared here in full through the
  // raw get.
  EXPECT_EQ(*store.get(ObjectKind::Changeset, changeset.id), std::optional<std::string>(compact));
  EXPECT_EQ(*get_changeset(store, changeset.id), std::optional<Changeset>(changeset));
  EXPECT_EQ(*get_changeset(store, with_first_bytes(1, 1)), std::nullopt);

  // Another valid changeset filed under this id.
  const Changeset other = Changeset::create({.author = "bo", .intent = "other"});
  std::string other_json;
  json::to_compact(other, other_json);
  const Hash asked = with_first_bytes(0x42, 0x42);
  ASSERT_TRUE(store.put(ObjectKind::Changeset, asked, other_json).ok());
  base::Result<std::optional<Changeset>> wrong = get_changeset(store, asked);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(corrupt_text(wrong.error()), "corrupt Changeset object " + asked.to_hex());

  // Bytes that are no changeset.
  const Hash garbage = with_first_bytes(0x43, 0x43);
  // JSON cut off after a name fails to decode, and that is reported with a different message from
  // a mismatch of ids.
  ASSERT_TRUE(store.put(ObjectKind::Changeset, garbage, "{\"id\":").ok());
  base::Result<std::optional<Changeset>> undecodable = get_changeset(store, garbage);
  ASSERT_FALSE(undecodable.ok());
  EXPECT_TRUE(corrupt_text(undecodable.error()).starts_with("cannot decode object: "))
      << corrupt_text(undecodable.error());
}

TEST_F(FsStoreTest, RedactedChangesetReadsBackButIsNotPut) {
  const auto store = this->store();
  Changeset redacted = sample_changeset();
  redacted.ops.clear();
  // The operations are cleared first, so compute_id covers the emptied changeset, and it is
  // evaluated before the redaction is assigned. The id field keeps its original value, which is
  // what the changeset stays filed under.
  redacted.redaction = protocol::Redaction{base::Uuid::new_v4(), redacted.compute_id()};
  ASSERT_NE(redacted.compute_id(), redacted.id);

  // put_changeset accepts only a changeset whose id follows from its fields, and the redacted one
  // no longer meets that.
  base::Status refused = put_changeset(store, redacted);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(corrupt_text(refused.error()), "corrupt Changeset object " + redacted.id.to_hex());

  std::string json_bytes;
  json::to_compact(redacted, json_bytes);
  // The raw put bypasses that check and files the object under its original id. get_changeset then
  // accepts it, although the id cannot be recomputed from what is left.
  ASSERT_TRUE(store.put(ObjectKind::Changeset, redacted.id, json_bytes).ok());
  EXPECT_EQ(*get_changeset(store, redacted.id), std::optional<Changeset>(redacted));
}

}  // namespace
}  // namespace norle::store
