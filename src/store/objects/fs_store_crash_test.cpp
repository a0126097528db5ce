// A writer killed while it fills the store leaves only whole objects under
// their names, and opening the store clears away its temporary files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/platform/atomic_file.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/objects/abandoned_temporaries.h"
#include "norle/store/objects/fs_store.h"
#include "store_test_support.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

using engine::put_blob;
using FsStoreCrashTest = test_support::StoreTest;

// Writes blobs of 1 byte to 512 KiB until killed.
[[noreturn]] void write_forever(const fs::path& root, unsigned seed) {
  // The child runs this loop on its own FsStore and never returns, so none of the test code after
  // the fork runs in it.
  const FsStore store(root);
  std::mt19937_64 rng(seed);
  std::string bytes;
  for (std::uint64_t n = 0;; ++n) {
    // The length is 1 plus a remainder below 524288, so a blob is never empty and has at most
    // 524288 bytes.
    bytes.assign(1 + rng() % (512 << 10), static_cast<char>(n));
    // The fill byte repeats after 256 blobs, so the counter written over the head keeps longer
    // blobs apart. A blob shorter than 8 bytes takes just as many counter bytes as it has, which
    // leaves its length as drawn.
    bytes.replace(0, sizeof n, reinterpret_cast<const char*>(&n), std::min(sizeof n, bytes.size()));
    // _exit skips the exit handlers and stream flushing inherited from the parent. The parent then
    // sees a normal exit with status 3, not a death by signal.
    if (!put_blob(store, bytes).ok()) _exit(3);
  }
}

// The temporary files of writes below `root`.
std::vector<fs::path> temporaries_below(const fs::path& root) {
  // This walk throws on errors, so `root` must exist and no writer may be running below it. The
  // result is sorted because directory order is unspecified.
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (platform::temporary_file_writer(entry.path().filename().native()))
      out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The finished objects below `root`.
std::size_t objects_below(const fs::path& root) {
  std::size_t count = 0;
  // The error_code overloads let this run while a writer creates and renames files. If `root` does
  // not exist yet, the constructor sets ec and the count is 0; an error on a later step ends the
  // walk with the count so far, and the polling caller simply asks again.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (it->is_regular_file(ec) && !platform::temporary_file_writer(name)) ++count;
  }
  return count;
}

TEST_F(FsStoreCrashTest, KilledWriterLeavesEveryPresentObjectWhole) {
  std::size_t objects = 0;
  for (unsigned round = 0; round < 3; ++round) {
    // Objects of earlier rounds stay in the store, so each round waits for two more than it found:
    // with 5 present, it waits for 7.
    const std::size_t before = objects_below(root_ / "blobs");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) write_forever(root_, round);
    // Killed once it has written a few objects, however loaded the machine,
    // and at a different point of a write each round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Reaching the deadline is no failure here; a writer that produced too little is caught by the
    // final count.
    while (objects_below(root_ / "blobs") < before + 2 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The extra delay is 0, 37 and 74 ms in rounds 0, 1 and 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Reaping the child releases its process id. A killed child that has not been waited for still
    // holds its id, and the sweep below depends on the writer being gone.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
  }

  // A kill may fall between two writes and leave no temporary file, so the test compares this
  // count with the number removed and does not demand that it be above zero.
  const std::size_t cut_short = temporaries_below(root_).size();
  EXPECT_EQ(remove_abandoned_temporaries(root_), cut_short);
  EXPECT_EQ(temporaries_below(root_), std::vector<fs::path>());

  const FsStore store = FsStore::open(root_);
  for (const auto& entry : fs::recursive_directory_iterator(root_ / "blobs")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // The key is spelled by the two-digit folder followed by the file name, so "ab" and a name of
    // 62 digits give the full 64. Any leftover under another name would fail to parse.
    const std::string hex = entry.path().parent_path().filename().string() + name;
    base::Result<protocol::Hash> key = protocol::Hash::from_hex(hex);
    ASSERT_TRUE(key.ok()) << entry.path();
    // get_blob checks the bytes against the key, so a partly written object comes back as an
    // error.
    base::Result<std::optional<std::string>> blob = get_blob(store, *key);
    ASSERT_TRUE(blob.ok()) << blob.error().to_string();
    ASSERT_TRUE(blob->has_value());
    ++objects;
  }
  EXPECT_GT(objects, 3u) << "the writers wrote too little to test anything";
}

// A child process that lives until its pipe is closed.
class LiveProcess {
 public:
  LiveProcess() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // The child must drop its own copy of the write end. While it held one, its read could never
      // reach end of file.
      close(fds[1]);
      char byte;
      while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(fds[0]);
    write_end_ = fds[1];
  }
  ~LiveProcess() { stop(); }
  pid_t pid() const { return pid_; }
  // Ends the child and waits for it, so that its id is free.
  void stop() {
    // A second call does nothing, so the destructor may follow an explicit stop. pid_ keeps its
    // value, which lets a test name files after a process that is gone.
    if (write_end_ < 0) return;
    close(write_end_);
    write_end_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int write_end_ = -1;
};

TEST_F(FsStoreCrashTest, OpeningRemovesTheTemporariesOfGoneWritersOnly) {
  // `gone` is stopped before `live` is forked. A child forked earlier would inherit the write end
  // of the first pipe and hold it open, and stop would then wait for a process that never sees end
  // of file.
  LiveProcess gone;
  gone.stop();
  LiveProcess live;
  const auto temp_of = [](pid_t pid) {
    return ".tmp-" + std::to_string(pid) + "-" + base::Uuid::new_v4().to_string();
  };
  const fs::path blobs = root_ / "blobs" / "ab";
  const fs::path changesets = root_ / "changesets" / "cd";
  for (const fs::path& dir : {blobs, changesets, root_ / "states", root_ / "other"}) {
    fs::create_directories(dir);
  }
  const std::vector<fs::path> abandoned = {blobs / temp_of(gone.pid()),
                                           changesets / temp_of(gone.pid()),
                                           root_ / "states" / temp_of(gone.pid())};
  // Each of these fails one condition for removal: the writer still runs (the live child, then
  // this process), the name is an object's or does not end in a UUID, or the place is an unrelated
  // folder or the root itself.
  const std::vector<fs::path> kept = {
      blobs / temp_of(live.pid()),
      blobs / temp_of(getpid()),
      blobs / std::string(62, 'e'),
      blobs / (".tmp-" + std::to_string(gone.pid()) + "-not-a-uuid"),
      root_ / "other" / temp_of(gone.pid()),
      root_ / temp_of(gone.pid()),
  };
  for (const fs::path& path : abandoned) test_support::write_text(path, "partial");
  for (const fs::path& path : kept) test_support::write_text(path, "kept");
  // The name alone would mark this for removal, but it is a folder, and the sweep takes only
  // files.
  const fs::path folder = blobs / temp_of(gone.pid());
  fs::create_directory(folder);

  const FsStore store = FsStore::open(root_);
  EXPECT_EQ(store.root(), root_);
  for (const fs::path& path : abandoned) EXPECT_FALSE(fs::exists(path)) << path;
  for (const fs::path& path : kept) EXPECT_EQ(test_support::read_text(path), "kept") << path;
  EXPECT_TRUE(fs::is_directory(folder));

  // Once the live writer is gone too, its file goes at the next opening.
  live.stop();
  // Of the files kept above, only the first has changed its standing, hence a count of 1.
  EXPECT_EQ(remove_abandoned_temporaries(root_), 1u);
  EXPECT_FALSE(fs::exists(kept[0]));
  EXPECT_EQ(remove_abandoned_temporaries(root_ / "missing"), 0u);
}

TEST_F(FsStoreCrashTest, FoldersAreSweptOncePerProcessBeforeAWriteAndTreesWhenOpened) {
  LiveProcess gone;
  gone.stop();
  const auto abandon = [&](const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path path =
        folder / (".tmp-" + std::to_string(gone.pid()) + "-" + base::Uuid::new_v4().to_string());
    test_support::write_text(path, "partial");
    return path;
  };

  // The first write into a folder clears it first; later ones do not list
  // it again.
  const std::string bytes = "a blob";
  // The folder is worked out from the hash of the same bytes that are put below, so the temporary
  // file lies exactly where that write will go.
  const fs::path shard = blob_object_path(root_, protocol::hash_bytes(bytes)).parent_path();
  const fs::path before_write = abandon(shard);
  ASSERT_TRUE(put_blob(FsStore(root_), bytes).ok());
  EXPECT_FALSE(fs::exists(before_write));
  const fs::path after_write = abandon(shard);
  // The put has already marked this folder as swept in this process, so the call leaves the new
  // temporary file alone.
  sweep_folder_once(shard);
  EXPECT_TRUE(fs::exists(after_write));

  // A tree is swept whole, but for the folders passed over, and its folders
  // count as swept.
  const fs::path tree = root_ / "tree";
  const std::string_view passed_over[] = {"decisions"};
  const fs::path top = abandon(tree);
  const fs::path deep = abandon(tree / "a" / "b");
  const fs::path kept = abandon(tree / "decisions");
  sweep_tree_once(tree, passed_over);
  EXPECT_FALSE(fs::exists(top));
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_TRUE(fs::exists(kept));
  const fs::path deep_again = abandon(tree / "a" / "b");
  sweep_tree_once(tree, passed_over);
  sweep_folder_once(tree / "a" / "b");
  EXPECT_TRUE(fs::exists(deep_again));
  // This function does not consult the record of swept folders, and here nothing is passed over.
  // It finds deep_again and the file under "decisions", which makes 2.
  EXPECT_EQ(remove_abandoned_temporaries_below(tree, {}), 2u);
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace norle::store
