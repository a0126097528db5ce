#include "norle/store/checkout/disk_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <functional>

#include "checkout_test_support.h"
#include "norle/engine/state_build.h"
#include "norle/json/json.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/objects/fs_store.h"
#include "norle/store/objects/repo.h"
#include "norle/test_support/faulty_files.h"

namespace norle::store {
namespace {

using protocol::Hash;
namespace fs = std::filesystem;
using testing::CheckoutTest;

// A hash whose bytes are all `c`, so its hex form is easy to write down: '\x11' gives 64 ones.
// Mind that '1' is the byte 0x31, not 0x11.
Hash hash_of(char c) {
  Hash h;
  h.bytes.fill(static_cast<std::uint8_t>(c));
  return h;
}

// Supplies both sides of a scan, the files on disk with their write times and the base state they
// are compared with, and the calls that join them.
class DiskIndexTest : public CheckoutTest {
 protected:
  // Sets the file's last-write time `seconds` from now (negative: earlier).
  void shift_mtime(std::string_view rel, double seconds) const {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Scaled before the cast, so fractions of a second survive: -0.5 becomes -500000000 ns.
    const auto shift = static_cast<long long>(seconds * 1e9);
    long long ns = static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec + shift;
    struct timespec times[2];
    // Access and write time are set alike, since utimensat takes both.
    times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
    // Without following links, a link's own time is set and its target's is left alone.
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Writes a file last written 10 seconds ago: the index may vouch for it.
  void write_old(std::string_view rel, std::string_view bytes) const {
    write(rel, bytes);
    shift_mtime(rel, -10);
  }

  protocol::WorkstreamState state_of(const engine::Contents& contents) const {
    base::Result<protocol::WorkstreamState> state = engine::state_from_files(contents, store_);
    EXPECT_TRUE(state.ok()) << state.error().to_string();
    return std::move(*state);
  }

  DiskScan scan(DiskIndex& index, const protocol::WorkstreamState& base) const {
    base::Result<DiskScan> got = scan_checkout(index, root_, base, store_);
    EXPECT_TRUE(got.ok()) << got.error().to_string();
    // A failed scan is recorded above and comes back empty, so the calling test goes on without
    // looking into an error for a value.
    return got.ok() ? std::move(*got) : DiskScan{};
  }

  fs::path index_file() const { return root_ / ".norle/cache/disk-index.json"; }

  FsStore store_{root_ / "unused"};
  const protocol::WorkstreamState empty_ = protocol::WorkstreamState::from_files({});
};

using Changed = std::map<std::string, std::optional<std::string>, std::less<>>;

TEST_F(DiskIndexTest, FirstScanHashesEverythingTheSecondNothing) {
  // Written long enough ago for the first scan to enter them in the index, which is what lets the
  // second one skip them.
  for (int i = 0; i < 5; ++i) write_old("src/f" + std::to_string(i) + ".txt", std::to_string(i));
  DiskIndex first = load_disk_index(Repo(root_));
  const DiskScan a = scan(first, empty_);
  EXPECT_EQ(a.hashed, 5u);
  EXPECT_EQ(a.changed.size(), 5u);
  EXPECT_EQ(a.changed.at("src/f3.txt"), "3");
  ASSERT_TRUE(save_disk_index(first).ok());
  EXPECT_FALSE(first.dirty());
  ASSERT_TRUE(fs::exists(index_file()));
  // Time and content are both noted, because a rewrite with equal bytes would show in the time
  // alone.
  const auto written_at = fs::last_write_time(index_file());
  const std::string written = read(".norle/cache/disk-index.json");

  DiskIndex second = load_disk_index(Repo(root_));
  EXPECT_EQ(second.stored(), first.stored());
  const DiskScan b = scan(second, empty_);
  EXPECT_EQ(b.hashed, 0u);
  EXPECT_EQ(b.changed, a.changed);  // bytes are read for what differs from the base
  // The scan found nothing to alter, so the save that follows returns before it reaches the file.
  EXPECT_FALSE(second.dirty());
  ASSERT_TRUE(save_disk_index(second).ok());
  EXPECT_EQ(fs::last_write_time(index_file()), written_at);
  EXPECT_EQ(read(".norle/cache/disk-index.json"), written);
}

TEST_F(DiskIndexTest, UnchangedFilesOfTheBaseAreNeitherReadNorReported) {
  write_old("a.rs", "fn a() {}\n");
  write_old("b.rs", "fn b() {}\n");
  // `a.rs` is on disk as the base has it, while `b.rs` differs, so one change is expected from two
  // files read.
  const protocol::WorkstreamState base = state_of({{"a.rs", "fn a() {}\n"}, {"b.rs", "old\n"}});
  DiskIndex index = load_disk_index(Repo(root_));
  const DiskScan first = scan(index, base);
  EXPECT_EQ(first.changed, (Changed{{"b.rs", "fn b() {}\n"}}));
  // One entry for each of the two files of the base, whether or not the disk agrees with it.
  EXPECT_EQ(index.stored().rendered.size(), 2u);
  EXPECT_TRUE(index.dirty());
  ASSERT_TRUE(save_disk_index(index).ok());

  fs::remove(root_ / "b.rs");
  write_old("c.rs", "new\n");
  DiskIndex again = load_disk_index(Repo(root_));
  const DiskScan second = scan(again, base);
  EXPECT_EQ(second.hashed, 1u);  // only the new file
  // An absent value stands for a removed file. `a.rs`, still equal to the base, is not listed.
  EXPECT_EQ(second.changed, (Changed{{"b.rs", std::nullopt}, {"c.rs", "new\n"}}));
  // The entry of a file gone from disk is dropped from the index by the scan.
  EXPECT_FALSE(again.stored().files.contains("b.rs"));
}

TEST_F(DiskIndexTest, PassedOverPathsAreNoChangeWhateverIsOnDisk) {
  write("w.log", "a line\n");
  write("logs/w.log", "another\n");
  write("a.rs", "fn a() {}\n");
  // Tracked and gone, tracked and changed, untracked: none of them counts.
  const protocol::WorkstreamState base =
      state_of({{"w.log.1", "old\n"}, {"logs/w.log", "tracked\n"}, {"b.rs", "fn b() {}\n"}});
  const std::vector<std::string> passed_over{"w.log", "w.log.1", "logs/w.log"};
  DiskIndex index = load_disk_index(Repo(root_));
  base::Result<DiskScan> got = scan_checkout(index, root_, base, store_, passed_over);
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  EXPECT_EQ(got->changed, (Changed{{"a.rs", "fn a() {}\n"}, {"b.rs", std::nullopt}}));
  // `a.rs` alone was read, since `b.rs` is not on disk: the paths passed over are not even hashed,
  // so a log being written costs nothing.
  EXPECT_EQ(got->hashed, 1u);
}

TEST_F(DiskIndexTest, RecentFilesAreReadOnEveryScanUntilQuiet) {
  write_old("quiet.txt", "q");
  write("fresh.txt", "f");
  // One second is too fresh for the index to vouch for, whereas the three seconds used further
  // down are enough.
  shift_mtime("fresh.txt", -1);
  write("future.txt", "t");
  shift_mtime("future.txt", 3600);
  DiskIndex index = load_disk_index(Repo(root_));
  // All three files are read, but just the quiet one gets an entry. A file written a moment ago
  // could change again without its time stamp showing it.
  EXPECT_EQ(scan(index, empty_).hashed, 3u);
  EXPECT_TRUE(index.stored().files.contains("quiet.txt"));
  EXPECT_FALSE(index.stored().files.contains("fresh.txt"));
  EXPECT_FALSE(index.stored().files.contains("future.txt"));
  // The two without an entry are read again.
  EXPECT_EQ(scan(index, empty_).hashed, 2u);

  shift_mtime("fresh.txt", -3);  // as if 3 seconds had passed
  // Still two: the file has become quiet, but it has no entry until this scan has read it and made
  // one. The saving comes with the scan after.
  EXPECT_EQ(scan(index, empty_).hashed, 2u);
  EXPECT_TRUE(index.stored().files.contains("fresh.txt"));
  EXPECT_EQ(scan(index, empty_).hashed, 1u);  // the future file stays recent
}

TEST_F(DiskIndexTest, EditKeepingSizeAndTimeIsTrustedAway) {
  write_old("a.txt", "one");
  const protocol::WorkstreamState base = state_of({{"a.txt", "one"}});
  DiskIndex index = load_disk_index(Repo(root_));
  EXPECT_TRUE(scan(index, base).changed.empty());
  struct stat before;
  ASSERT_EQ(stat((root_ / "a.txt").c_str(), &before), 0);
  // "two" is as long as "one", and the time is put back below, so size and time both match the
  // entry again.
  write("a.txt", "two");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "a.txt").c_str(), times, 0), 0);
  const DiskScan again = scan(index, base);
  // A match in size and time is all the index asks for, so the file is not read and the edit goes
  // unreported.
  EXPECT_EQ(again.hashed, 0u);
  EXPECT_TRUE(again.changed.empty());
}

TEST_F(DiskIndexTest, WhatCountsAsAbsent) {
  write_old("kept.txt", "k");
  // Within `.norle` the decisions count as files of the checkout, while `config.json` does not and
  // must be missing from the changes.
  write_old(".norle/decisions/D-1a2b.toml", "id = \"D-1a2b\"\n");
  write_old(".norle/config.json", "{}");
  const fs::path outside = root_.string() + "-outside";
  { std::ofstream(outside) << "secret"; }
  fs::create_symlink(outside, root_ / "leak.txt");
  fs::create_symlink("kept.txt", root_ / "alias.txt");
  fs::create_symlink("nowhere", root_ / "dangling.txt");
  ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
  // The base tracks a link that leads outside, a link that leads nowhere and a pipe. Each is on
  // disk by name but counts as absent, so each is reported removed.
  const protocol::WorkstreamState base =
      state_of({{"kept.txt", "k"}, {"leak.txt", "x"}, {"dangling.txt", "x"}, {"pipe", "x"}});
  DiskIndex index = load_disk_index(Repo(root_));
  const DiskScan got = scan(index, base);
  fs::remove(outside);
  // `alias.txt` carries its target's bytes under its own name, and `kept.txt` is missing because
  // it equals the base.
  EXPECT_EQ(got.changed, (Changed{{".norle/decisions/D-1a2b.toml", "id = \"D-1a2b\"\n"},
                                  {"alias.txt", "k"},
                                  {"dangling.txt", std::nullopt},
                                  {"leak.txt", std::nullopt},
                                  {"pipe", std::nullopt}}));
  EXPECT_FALSE(index.stored().files.contains("leak.txt"));
}

// The index vouches for the file, which differs from the base, so its bytes
// are read after all, and that read fails: the file is still there, and
// reporting it removed would record its deletion.
TEST_F(DiskIndexTest, AFailedSecondReadEndsTheScan) {
  // A pipe has size 0 and can be examined like a file, but it cannot be read as one, which makes
  // the later read fail.
  ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
  shift_mtime("pipe", -10);
  struct stat st;
  ASSERT_EQ(stat((root_ / "pipe").c_str(), &st), 0);
  // In the index's 100-nanosecond steps.
  const auto mtime_ns = static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000000000u +
                        static_cast<unsigned __int128>(st.st_mtim.tv_nsec / 100 * 100);
  // Size and time match the pipe, so the first look trusts the entry. Its hash is not that of "x",
  // so the scan needs the bytes and goes back for them.
  DiskIndex index(index_file(), Stored{{{"pipe", Entry{0, mtime_ns, hash_of('\x11')}}}, {}, {}});
  const base::Result<DiskScan> got = scan_checkout(index, root_, state_of({{"pipe", "x"}}), store_);
  ASSERT_FALSE(got.ok()) << "changed: " << got->changed.size();
  EXPECT_EQ(got.error().to_string(), (root_ / "pipe").string() + " is not a regular file");
}

// `size` pseudo-random bytes: not UTF-8 after the first few.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    // Unsigned arithmetic wraps around, so the overflow is well defined, and the top byte of each
    // step is used. Equal seeds give equal bytes, so a failure can be repeated.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    byte = static_cast<char>(seed >> 56);
  }
  return bytes;
}

// A file that is not UTF-8, small or larger than a scan reads at once, is
// reported by its hash and size, its bytes standing empty; a large text is
// still reported with its bytes, and so is zeros (text too).
TEST_F(DiskIndexTest, BinaryFilesAreReportedByTheirHashNotTheirBytes) {
  struct Case {
    std::string name;
    std::string bytes;
    bool binary;
  };
  const std::string large_text(5 << 20, 'x');
  // "ends-bad.bin" is text up to its last byte, a lead byte with nothing after it, so a check of
  // the beginning alone would take it for text. In "large.txt" the same byte is completed by the
  // next. The explicit length 3 keeps the NUL inside the small one.
  const std::vector<Case> cases = {
      {"small.bin", std::string("\xFF\0a", 3), true},
      {"large.bin", random_bytes(5 << 20, 7), true},
      {"ends-bad.bin", large_text + "\xC3", true},
      {"large.txt", large_text + "\xC3\xA9", false},
      {"zeros.txt", std::string(5 << 20, '\0'), false},
  };
  for (const Case& c : cases) write_old(c.name, c.bytes);
  DiskIndex index(index_file());
  const DiskScan got = scan(index, empty_);
  EXPECT_EQ(got.hashed, cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hash hash = protocol::hash_bytes(c.bytes);
    // Binary files still have a value here, an empty string. No value at all would report them as
    // removed.
    EXPECT_EQ(got.changed.at(c.name), c.binary ? std::string() : c.bytes);
    EXPECT_EQ(index.stored().files.at(c.name).hash, hash);
    const auto blob = got.blobs.find(c.name);
    // Asserted, not just expected: the lines below look into `blob`, which must not be the end of
    // the map.
    ASSERT_EQ(blob != got.blobs.end(), c.binary);
    if (!c.binary) continue;
    EXPECT_EQ(blob->second.path, (root_ / c.name).string());
    EXPECT_EQ(blob->second.size, c.bytes.size());
    EXPECT_EQ(blob->second.hash, hash);
  }
}

// A binary file goes into the store a piece at a time and only as what the
// scan hashed: one rewritten since is refused, and nothing is left under
// the old hash, not even a temporary.
TEST_F(DiskIndexTest, ABinaryFileIsStoredOnlyWhileItHoldsWhatTheScanHashed) {
  const std::string first = random_bytes(6 << 20, 1);
  write_old("a.bin", first);
  DiskIndex index(index_file());
  // Carries the path, size and hash the scan saw. The content stays on disk and is read again when
  // stored.
  const DiskBlob scanned = scan(index, empty_).blobs.at("a.bin");
  ASSERT_TRUE(store_disk_blob(root_, scanned, store_).ok());
  EXPECT_EQ(engine::get_blob(store_, scanned.hash).value(), first);
  // Stored once: a second time finds it whole.
  ASSERT_TRUE(store_disk_blob(root_, scanned, store_).ok());

  write_old("b.bin", random_bytes(6 << 20, 2));
  const DiskBlob before = scan(index, empty_).blobs.at("b.bin");
  // The same size as before, so the size cannot give the change away. The hash of what is copied
  // has to.
  write_old("b.bin", random_bytes(6 << 20, 3));
  const base::Status changed = store_disk_blob(root_, before, store_);
  ASSERT_FALSE(changed.ok());
  const engine::StoreError* error = engine::find_store_error(changed.error());
  ASSERT_NE(error, nullptr) << changed.error().to_string();
  // The error names the hash the scan found, not that of the new content.
  EXPECT_EQ(error->text(), "corrupt Blob object " + before.hash.to_hex());
  EXPECT_FALSE(store_.has(engine::ObjectKind::Blob, before.hash).value());
  const fs::path folder = blob_object_path(store_.root(), before.hash).parent_path();
  // The folder the object would lie in may exist, but must not hold even a partly written file.
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

TEST_F(DiskIndexTest, FileForm) {
  DiskIndex index(index_file(),
                  Stored{{{"a b.txt", Entry{3, 1700000000123456700u, hash_of('\x11')}}},
                         {{hash_of('\x22'), hash_of('\x33')}},
                         {}});
  // An index made from a Stored is clean, and saving it would write nothing.
  index.ensure_rendered_from("x", "w", hash_of('\x44'));  // makes it dirty
  // Nothing is held yet, so this must leave the record of "x" in place.
  index.release_held_symbols("x", std::nullopt);
  std::string two_members;
  // With no `rendered_from` the member is left out of the text, not written as an empty object.
  json::to_compact(Stored{index.stored().files, index.stored().rendered, {}}, two_members);
  const std::string h11(64, '1'), h22(64, '2'), h33(64, '3'), h44(64, '4');
  EXPECT_EQ(two_members,
            "{\"files\":{\"a b.txt\":{\"size\":3,\"mtime_ns\":1700000000123456700,\"hash\":\"" +
                h11 + "\"}},\"rendered\":{\"" + h22 + "\":\"" + h33 + "\"}}");
  index.hold_symbol("x", "<file>",
                    HeldSymbol{hash_of('\x55'), std::nullopt, std::nullopt,
                               base::Timestamp::from_unix(1700000000, 0)});
  ASSERT_TRUE(save_disk_index(index).ok());
  EXPECT_EQ(read(".norle/cache/disk-index.json"),
            two_members.substr(0, two_members.size() - 1) +
                ",\"rendered_from\":{\"x\":{\"workstream\":\"w\",\"head\":\"" + h44 +
                "\",\"held\":{\"<file>\":{\"whole\":\"" + std::string(64, '5') +
                "\",\"body\":null,\"since\":\"2023-11-14T22:13:20Z\"}}}}}");
  // Reading the file back gives an equal index, the field left out included.
  EXPECT_EQ(load_disk_index(Repo(root_)).stored(), index.stored());

  // Hash maps in memory, key order in the file.
  Stored many;
  // Keys sort by byte, so "B" (0x42) comes before "a" (0x61), and "m" before "m/x", which it
  // begins.
  for (const char* key : {"z", "a", "m/x", "m", "B"})
    many.files[key] = Entry{1, 2, hash_of('\x11')};
  for (char c : {'\x77', '\x01', '\x33'}) many.rendered[hash_of(c)] = hash_of(c);
  auto hex = [](const char* byte) {
    std::string h;
    // Two hex digits 32 times over make the 64 of a hash.
    for (int i = 0; i < 32; ++i) h += byte;
    return h;
  };
  auto same = [&](const char* byte) { return "\"" + hex(byte) + "\":\"" + hex(byte) + "\""; };
  const std::string e = "{\"size\":1,\"mtime_ns\":2,\"hash\":\"" + h11 + "\"}";
  std::string text;
  json::to_compact(many, text);
  EXPECT_EQ(text, "{\"files\":{\"B\":" + e + ",\"a\":" + e + ",\"m\":" + e + ",\"m/x\":" + e +
                      ",\"z\":" + e + "},\"rendered\":{" + same("01") + "," + same("33") + "," +
                      same("77") + "}}");
}

TEST_F(DiskIndexTest, DamagedFileReadsAsEmptyAndIsReplaced) {
  // Cut short, not an object, an entry without all its fields, and bytes that are not UTF-8.
  for (const char* damaged : {"{\"files\":", "[]", "{\"files\":{\"a\":{\"size\":1}}}", "\xff"}) {
    write(".norle/cache/disk-index.json", damaged);
    DiskIndex index = load_disk_index(Repo(root_));
    EXPECT_EQ(index.stored(), Stored{}) << damaged;
    // Loading a damaged file is no change in itself, so a save with nothing new would leave it
    // alone.
    EXPECT_FALSE(index.dirty());
  }
  // A member the index does not know is no obstacle, and `files` may be missing.
  write(".norle/cache/disk-index.json", "{\"future\":1,\"rendered\":{}}");
  EXPECT_EQ(load_disk_index(Repo(root_)).stored(), Stored{});
  write_old("a.txt", "a");
  DiskIndex index = load_disk_index(Repo(root_));
  scan(index, empty_);
  ASSERT_TRUE(save_disk_index(index).ok());
  EXPECT_TRUE(load_disk_index(Repo(root_)).stored().files.contains("a.txt"));
}

TEST_F(DiskIndexTest, RenderedMapIsBoundedByTheBase) {
  write_old("a.txt", "a");
  Stored many;
  for (int i = 0; i < 1100; ++i) {
    Hash k;
    // The low and high byte of `i` keep the 1100 keys apart: 1099 gives 0x4b and 0x04.
    k.bytes[0] = static_cast<std::uint8_t>(i & 0xff);
    k.bytes[1] = static_cast<std::uint8_t>(i >> 8);
    k.bytes[2] = 0xee;
    many.rendered.emplace(k, k);
  }
  DiskIndex index(index_file(), std::move(many));
  const protocol::WorkstreamState base = state_of({{"a.txt", "a"}});
  scan(index, base);
  // None of the 1100 keys is the hash of a file of the base, so the scan drops them and leaves the
  // entry it made for `a.txt`.
  ASSERT_EQ(index.stored().rendered.size(), 1u);
  EXPECT_EQ(index.stored().rendered.begin()->first,
            protocol::file_hash_cached(base.files.at("a.txt")));
}

TEST_F(DiskIndexTest, RenderedFromRecords) {
  DiskIndex index(index_file());
  const base::Timestamp t1 = base::Timestamp::from_unix(100, 0),
                        t2 = base::Timestamp::from_unix(200, 0);
  index.hold_symbol("a.rs", "f", HeldSymbol{{}, {}, {}, t1});  // no record: left alone
  EXPECT_FALSE(index.dirty());
  index.set_rendered_from("a.rs", "main", hash_of('1'));
  index.hold_symbol("a.rs", "f", HeldSymbol{{}, {}, {}, t1});
  // A second hold on "f" changes nothing: the time stays 100, not 200, and the name is not taken
  // over.
  index.hold_symbol("a.rs", "f", HeldSymbol{{}, {}, {"ann"}, t2});
  index.hold_symbol("a.rs", "<file>", HeldSymbol{{}, {}, {}, t2});
  ASSERT_EQ(index.rendered_from_of("a.rs")->held.at("f").since, t1);

  index.set_rendered_from("a.rs", "main", hash_of('2'));  // same workstream: holds stay
  EXPECT_EQ(index.rendered_from_of("a.rs")->held.size(), 2u);
  index.ensure_rendered_from("a.rs", "other", hash_of('3'));  // has a record: unchanged
  // The head is still that of '2': ensuring fills a gap and never alters a record.
  EXPECT_EQ(index.rendered_from_of("a.rs")->head, hash_of('2'));
  index.set_rendered_from("b.rs", "main", hash_of('2'));
  index.hold_symbol("b.rs", "g", HeldSymbol{{}, {}, {}, t2});
  index.set_rendered_from("c.rs", "other", hash_of('2'));
  index.hold_symbol("c.rs", "h", HeldSymbol{{}, {}, {}, t2});

  const std::vector<HeldSymbolAt> held = index.held_files_of("main");
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].qualified_path, "<file>");
  EXPECT_EQ(held[1].qualified_path, "f");
  EXPECT_EQ(held[2].path, "b.rs");

  index.release_held_symbols("a.rs", "f");
  EXPECT_EQ(index.rendered_from_of("a.rs")->held.size(), 1u);
  index.release_held_symbols("a.rs", std::nullopt);
  EXPECT_TRUE(index.rendered_from_of("a.rs")->held.empty());
  index.set_rendered_from("b.rs", "other", hash_of('2'));  // another workstream: holds go
  EXPECT_TRUE(index.rendered_from_of("b.rs")->held.empty());
  EXPECT_EQ(index.rendered_from_of("zzz"), nullptr);
}

TEST_F(DiskIndexTest, ScanPrunesRecordsOfFilesNeitherOnDiskNorInTheBase) {
  write_old("on-disk.txt", "x");
  const protocol::WorkstreamState base = state_of({{"in-base.txt", "y"}});
  DiskIndex index(index_file());
  // One path on disk but not in the base, one in the base but not on disk, one in neither. Being
  // in one of them is enough to keep a record.
  for (const char* path : {"on-disk.txt", "in-base.txt", "gone.txt"}) {
    index.set_rendered_from(path, "main", hash_of('1'));
  }
  scan(index, base);
  EXPECT_NE(index.rendered_from_of("on-disk.txt"), nullptr);
  EXPECT_NE(index.rendered_from_of("in-base.txt"), nullptr);
  EXPECT_EQ(index.rendered_from_of("gone.txt"), nullptr);
}

// A load takes the index this process kept only while its file holds the
// bytes it was loaded or saved as, and only an index that still reads as
// them: changes never saved are not loaded again.
TEST_F(DiskIndexTest, AKeptIndexIsLoadedOnlyAsItsFileReads) {
  write_old("a.txt", "a");
  {
    DiskIndex index = load_disk_index(Repo(root_));
    scan(index, empty_);
    ASSERT_TRUE(save_disk_index(index).ok());
    index.set_rendered_from("a.txt", "main", hash_of('\x11'));  // dropped unsaved
  }
  EXPECT_EQ(load_disk_index(Repo(root_)).rendered_from_of("a.txt"), nullptr);
  {
    DiskIndex index = load_disk_index(Repo(root_));
    index.set_rendered_from("a.txt", "main", hash_of('\x11'));
    // The saved index is clean when the block ends, so it goes into the process's slot for the
    // next load to find.
    ASSERT_TRUE(save_disk_index(index).ok());
  }
  // Rewritten in place by another hand, keeping its size and time stamp.
  struct stat was;
  ASSERT_EQ(stat(index_file().c_str(), &was), 0);
  std::string bytes = read(".norle/cache/disk-index.json");
  const std::string head = "\"head\":\"" + std::string(64, '1');
  ASSERT_NE(bytes.find(head), std::string::npos);
  // 64 ones become 64 twos, so the file keeps its length. With the time put back below, just the
  // bytes tell that it changed.
  bytes.replace(bytes.find(head), head.size(), "\"head\":\"" + std::string(64, '2'));
  write(".norle/cache/disk-index.json", bytes);
  const struct timespec times[2] = {was.st_atim, was.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, index_file().c_str(), times, 0), 0);
  const DiskIndex loaded = load_disk_index(Repo(root_));
  ASSERT_NE(loaded.rendered_from_of("a.txt"), nullptr);
  // The kept index still says 0x11, so 0x22 shows that the file itself was parsed.
  EXPECT_EQ(loaded.rendered_from_of("a.txt")->head, hash_of('\x22'));
  EXPECT_TRUE(loaded.stored().files.contains("a.txt"));
}

// The system's files, with one change made to a file of the checkout when
// the scan examines it, once: a file that changes under the scan.
class ChangingFiles final : public platform::Files {
 public:
  enum class Change { Rewrite, Remove, RemoveFirst };

  ChangingFiles(fs::path path, Change change) : path_(std::move(path)), change_(change) {}

  base::Result<platform::FileInfo> info(const fs::path& path, platform::Links links) override {
    // The exchange comes last, so a call for another path or one that follows links does not use
    // up the single change. It is atomic because the scan examines files from several threads.
    const bool now = links == platform::Links::NoFollow && path == path_ && !done_.exchange(true);
    // Removed before the look, the file is never seen. The other two changes come after it, so the
    // scan goes on with a size and time that no longer hold.
    if (now && change_ == Change::RemoveFirst) fs::remove(path_);
    base::Result<platform::FileInfo> got = system().info(path, links);
    if (now && change_ == Change::Rewrite) std::ofstream(path_, std::ios::trunc) << "rewritten\n";
    if (now && change_ == Change::Remove) fs::remove(path_);
    return got;
  }
  base::Result<std::unique_ptr<platform::File>> open(const fs::path& path, platform::OpenFor how,
                                                     std::uint32_t mode) override {
    return system().open(path, how, mode);
  }
  base::Result<std::vector<platform::FolderEntry>> list(const fs::path& folder) override {
    return system().list(folder);
  }
  base::Result<fs::path> canonical(const fs::path& path) override {
    return system().canonical(path);
  }
  base::Status rename(const fs::path& from, const fs::path& to) override {
    return system().rename(from, to);
  }
  base::Result<bool> remove(const fs::path& path) override { return system().remove(path); }
  base::Status remove_folder(const fs::path& folder) override {
    return system().remove_folder(folder);
  }
  base::Result<bool> remove_tree(const fs::path& path) override {
    return system().remove_tree(path);
  }
  base::Result<std::vector<fs::path>> create_folders(const fs::path& folder) override {
    return system().create_folders(folder);
  }
  base::Result<fs::path> create_unique_folder(const std::string& prefix) override {
    return system().create_unique_folder(prefix);
  }
  base::Status sync_folder(const fs::path& folder) override { return system().sync_folder(folder); }

 private:
  // Goes to the system's files by name, since platform::files() would lead back to this object
  // while it is in place.
  static platform::Files& system() { return platform::system_files(); }

  const fs::path path_;
  const Change change_;
  std::atomic<bool> done_{false};
};

// What a scan gave, and the index it left, saved.
struct ScanOutcome {
  std::string result;  // the error, or the changes, blobs and count read
  std::string index_file;
  bool dirty = false;

  // Comparing whole outcomes covers the index left behind as well as the changes, so a difference
  // in either fails the test.
  friend bool operator==(const ScanOutcome&, const ScanOutcome&) = default;
};

// Lets a failed comparison print both outcomes in readable form.
std::ostream& operator<<(std::ostream& out, const ScanOutcome& outcome) {
  return out << outcome.result << "\nindex (" << (outcome.dirty ? "dirty" : "clean")
             << "): " << outcome.index_file;
}

// The scan looks at the files on the pool and then takes them in list
// order: it comes out as a scan of one file after another (the pool busy
// with another call, so that the scan runs on one thread) over every kind
// of tree, files that change under it included.
TEST_F(DiskIndexTest, ParallelScanEqualsOneFileAfterAnother) {
  ASSERT_GT(platform::pool_threads(), 1u) << "the scan would not run in parallel";
  // Taken once and used for both runs. The index file holds write times, so a fresh clock reading
  // in each run would make the two differ.
  const std::time_t old = std::time(nullptr) - 100;
  // Written with one last-write time in both runs, or in the future (never
  // vouched for).
  const auto put = [&](std::string_view rel, std::string_view bytes, bool recent = false) {
    write(rel, bytes);
    // 100 seconds ago plus 1000 is 900 seconds ahead, far enough to stay recent for the whole
    // test.
    const std::time_t at = recent ? old + 1000 : old;
    const struct timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Many files, so that the pool's threads share them.
  const auto many = [&](std::string_view folder) {
    for (int i = 0; i < 300; ++i) {
      put(std::string(folder) + "/f" + std::to_string(i) + ".rs",
          "fn f" + std::to_string(i) + "() {}\n");
    }
  };
  engine::Contents base_files;
  // Every third file, 100 of the 300. The even ones match what is on disk (f0, f6) and the odd
  // ones do not (f3, f9), so the scan meets equal, changed and untracked files.
  for (int i = 0; i < 300; i += 3) {
    base_files.emplace("src/f" + std::to_string(i) + ".rs",
                       i % 2 == 0 ? "fn f" + std::to_string(i) + "() {}\n" : "old\n");
  }
  // Never written to disk, so it is reported removed in each tree.
  base_files.emplace("removed.rs", "gone\n");
  base_files.emplace("kept.txt", "k");
  base_files.emplace("vouched.txt", "before\n");
  protocol::StateFiles with_missing_blob = state_of(base_files).files;
  // Refers to a blob by a hash that was never put into the store.
  with_missing_blob.emplace("z.bin", std::make_shared<const protocol::FileState>(
                                         engine::blob_file_state("z.bin", hash_of('\x66'))));
  const protocol::WorkstreamState base = state_of(base_files);
  const protocol::WorkstreamState base_missing_blob =
      protocol::WorkstreamState::from_files(std::move(with_missing_blob));
  const fs::path outside = root_.string() + "-outside";
  { std::ofstream(outside) << "secret"; }

  struct Case {
    std::string name;
    // Writes the tree; what runs before the timed scan.
    std::function<void()> tree;
    const protocol::WorkstreamState* base;
    // A file changed under the scan.
    std::optional<std::pair<std::string, ChangingFiles::Change>> changing;
  };
  const auto mixed = [&] {
    many("src");
    put("kept.txt", "k");
    put("new.txt", "new\n");
    put("recent.txt", "r\n", true);
    put("bin.dat", std::string("\xFF\0b", 3));
    put("node_modules/x.js", "ignored\n");
    put("build/out.o", "ignored\n");
    put(".norle/decisions/D-1.toml", "id = 1\n");
    put(".norle/config.json", "{}");
    fs::create_symlink("kept.txt", root_ / "alias.txt");
    fs::create_symlink(outside, root_ / "leak.txt");
    fs::create_symlink("src", root_ / "src-link");
    fs::create_symlink("nowhere", root_ / "dangling.txt");
    ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
  };
  // The index of an earlier scan vouches for every file, then some change.
  const auto indexed = [&] {
    mixed();
    // The index will vouch for this file while the base has "before", so a scan has to open it for
    // its bytes. That is the read one of the cases below disturbs.
    put("vouched.txt", "after\n");
    DiskIndex first = load_disk_index(Repo(root_));
    scan(first, base);
    ASSERT_TRUE(save_disk_index(first).ok());
    fs::remove(root_ / "src/f7.rs");
    // The time stays `old`, but "edited\n" has 7 bytes where the line before had 11, so the size
    // gives the edit away.
    put("src/f8.rs", "edited\n");
    put("src/f9.rs", "saved now\n", true);
    put("src/added.rs", "fn added() {}\n");
  };
  using Change = ChangingFiles::Change;
  const std::vector<Case> cases = {
      {"no index", mixed, &base, std::nullopt},
      {"index vouching", indexed, &base, std::nullopt},
      {"rewritten after its stat", mixed, &base, {{"src/f3.rs", Change::Rewrite}}},
      {"removed after its stat", mixed, &base, {{"src/f4.rs", Change::Remove}}},
      {"removed before its stat", mixed, &base, {{"src/f5.rs", Change::RemoveFirst}}},
      // Vouched for, different from the base, gone by its read: the scan fails.
      {"removed before its second read", indexed, &base, {{"vouched.txt", Change::Remove}}},
      {"base blob missing",
       [&] {
         mixed();
         put("z.bin", "z");
       },
       &base_missing_blob, std::nullopt},
  };

  const auto run = [&](const Case& c) {
    // Each run starts from an empty root, so nothing the run before it left, its index file
    // included, can reach this one.
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.tree();
    // The files stand first so that they outlive the override that refers to them. Both stay empty
    // in cases where nothing changes.
    std::optional<ChangingFiles> changing;
    std::optional<platform::FilesOverride> changing_files;
    if (c.changing) {
      changing.emplace(root_ / c.changing->first, c.changing->second);
      changing_files.emplace(*changing);
    }
    DiskIndex index = load_disk_index(Repo(root_));
    const base::Result<DiskScan> got = scan_checkout(index, root_, *c.base, store_);
    // The system's files are back before the index is saved and read, so just the scan meets the
    // changing file.
    changing_files.reset();
    ScanOutcome outcome;
    // Noted before the save below, which would clear it.
    outcome.dirty = index.dirty();
    // After a failure the index is not saved, so the error and the dirty flag are what gets
    // compared.
    if (!got.ok()) {
      outcome.result = "failed: " + got.error().to_string();
      return outcome;
    }
    for (const auto& [key, bytes] : got->changed) {
      outcome.result += key + (bytes ? " = " + *bytes : " removed") + "\n";
    }
    for (const auto& [key, blob] : got->blobs) {
      outcome.result += key + " blob " + blob.path + " " + std::to_string(blob.size) + " " +
                        blob.hash.to_hex() + "\n";
    }
    // The count is part of the outcome, so a parallel scan that reads a file needlessly fails too.
    outcome.result += "read " + std::to_string(got->hashed);
    EXPECT_TRUE(save_disk_index(index).ok());
    outcome.index_file = read(".norle/cache/disk-index.json");
    return outcome;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScanOutcome> alone;
    platform::parallel_for(2, [&](std::size_t i) {
      // One call of the two runs the case and the other returns at once. `alone` is written by a
      // single thread and read after parallel_for has returned, and the two runs follow each other
      // because they share `root_`.
      if (i == 0) alone = run(c);
    });
    const ScanOutcome parallel = run(c);
    EXPECT_EQ(parallel, *alone);
  }
  fs::remove(outside);
}

// A scan that finds the checkout as the index has it leaves the index file
// untouched: no file is opened to write, nothing renamed; one that finds a
// change writes it once.
TEST_F(DiskIndexTest, NothingIsWrittenWhenTheIndexIsAsItWas) {
  struct Case {
    std::string name;
    std::function<void()> change;
    bool written;
    std::size_t hashed;  // recent.txt, never vouched for, is read every time
  };
  // `recent.txt` accounts for one read in each case. A file added or saved adds a second, while a
  // removed one adds none but still changes the index.
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, false, 1},
      {"an ignored file added", [&] { write_old("node_modules/x.js", "x"); }, false, 1},
      {"a file added", [&] { write_old("added.txt", "a"); }, true, 2},
      {"a file removed", [&] { fs::remove(root_ / "b.txt"); }, true, 1},
      {"a file saved", [&] { write_old("a.txt", "saved"); }, true, 2},
  };
  const protocol::WorkstreamState base = state_of({{"a.txt", "a"}, {"b.txt", "b"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    write_old("a.txt", "a");
    write_old("b.txt", "b");
    write("recent.txt", "r");
    shift_mtime("recent.txt", 60);
    DiskIndex first = load_disk_index(Repo(root_));
    scan(first, base);
    ASSERT_TRUE(save_disk_index(first).ok());
    struct stat before;
    ASSERT_EQ(stat(index_file().c_str(), &before), 0);
    const std::string bytes = read(".norle/cache/disk-index.json");
    c.change();

    // No fault is set on it, so it just counts the steps.
    norle::test_support::FaultyFiles counted;
    {
      const platform::FilesOverride files(counted);
      DiskIndex index = load_disk_index(Repo(root_));
      EXPECT_EQ(scan(index, base).hashed, c.hashed);
      ASSERT_TRUE(save_disk_index(index).ok());
    }
    struct stat after;
    ASSERT_EQ(stat(index_file().c_str(), &after), 0);
    // An index file written once is renamed into place once, so renames count the writes.
    EXPECT_EQ(counted.steps(norle::test_support::FaultyFiles::Step::Rename), c.written ? 1 : 0);
    if (!c.written) {
      EXPECT_EQ(counted.steps(norle::test_support::FaultyFiles::Step::Any), 0);
      // The same inode: the file was not replaced, not even by an equal one.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(read(".norle/cache/disk-index.json"), bytes);
    }
  }
}

// Changes undone before the save leave the file as it was; the index is
// clean after either save.
TEST_F(DiskIndexTest, ChangesUndoneBeforeTheSaveWriteNothing) {
  struct Case {
    std::string name;
    std::function<void(DiskIndex&)> change;
    bool written;
  };
  const std::vector<Case> cases = {
      {"head moved and back",
       [](DiskIndex& index) {
         // The way back matters: the index is dirty after both calls, though its text is again
         // what the file holds.
         index.set_rendered_from("a.txt", "main", hash_of('\x22'));
         index.set_rendered_from("a.txt", "main", hash_of('\x11'));
       },
       false},
      {"hold added and released",
       [](DiskIndex& index) {
         index.hold_symbol("a.txt", "f", HeldSymbol{});
         index.release_held_symbols("a.txt", "f");
       },
       false},
      {"head moved",
       [](DiskIndex& index) { index.set_rendered_from("a.txt", "main", hash_of('\x22')); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    {
      // The block ends before the load below, so this index is no longer in use by then.
      DiskIndex first = load_disk_index(Repo(root_));
      first.set_rendered_from("a.txt", "main", hash_of('\x11'));
      ASSERT_TRUE(save_disk_index(first).ok());
    }
    norle::test_support::FaultyFiles counted;
    const platform::FilesOverride files(counted);
    DiskIndex index = load_disk_index(Repo(root_));
    c.change(index);
    // Dirty even when the changes cancel out, so a write left out is owed to comparing the bytes,
    // not to this flag.
    EXPECT_TRUE(index.dirty());
    ASSERT_TRUE(save_disk_index(index).ok());
    EXPECT_FALSE(index.dirty());
    EXPECT_EQ(counted.steps(norle::test_support::FaultyFiles::Step::Rename), c.written ? 1 : 0);
  }
}

}  // namespace
}  // namespace norle::store
