/*
 * Runs the replace-by-rename writes on real folders and then checks the target's content, the
 * names left beside it and the parts of the error. Most failures are provoked for real, by a file
 * or directory in the wrong place, a lowered file size limit or a second file system; FaultyFiles
 * replaces the disk only where a crash is played through. The umask, working directory, size limit
 * and signal handler belong to the whole process, so the tests that change them also set them
 * back. Batched writes are checked both before and after complete(), as targets change only then.
 */
#include "norle/platform/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "norle/base/uuid.h"
#include "norle/platform/read_file.h"
#include "norle/test_support/faulty_files.h"
#include "norle/test_support/file_text.h"
#include "norle/test_support/temp_dir.h"

namespace norle::platform {
namespace {

using base::ByteSink;
using base::Error;
using base::ok_status;
using base::OsError;
using base::Status;
using base::Uuid;
using test_support::FaultyFiles;

namespace fs = std::filesystem;

using test_support::names_in;
using test_support::read_text;
using test_support::write_text;

class AtomicFileTest : public testing::Test {
 protected:
  test_support::TempDir temp_{"atomic"};
  // Must stay below temp_: members are initialised in the order declared, and this one reads
  // temp_.
  const fs::path dir_ = temp_.path();
};

TEST_F(AtomicFileTest, CreatesAndReplacesTheFileLeavingNothingElse) {
  const fs::path target = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  EXPECT_EQ(read_text(target), "first");

  // 3 MiB, handed to the sink as one piece.
  const std::string big(3 << 20, 'z');
  Status replaced = write_file_atomic(target, big);
  ASSERT_TRUE(replaced.ok()) << replaced.error().to_string();
  EXPECT_EQ(read_text(target), big);
  // Empty content is still a full write: an empty temporary is renamed over the big file.
  EXPECT_TRUE(write_file_atomic(target, "").ok());
  EXPECT_EQ(read_text(target), "");
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"state.json"});

  // The umask can only be read by setting it, so it is set to 0 for a moment and put back.
  const mode_t mask = umask(0);
  umask(mask);
  // The file is created with 0644 and the kernel takes the umask's bits away: a umask of 027 would
  // leave 0640.
  EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0644 & ~mask));
}

TEST_F(AtomicFileTest, RelativeTargetInTheWorkingDirectory) {
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_);
  // The target has no parent path, so the temporary is made in the working directory and "." is
  // the folder flushed.
  Status written = write_file_atomic("plain", "text");
  // Restored before the assertion, which returns from the test when it fails and would leave later
  // tests in this folder.
  fs::current_path(old_cwd);
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(read_text(dir_ / "plain"), "text");
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"plain"});
}

// Lowers the file size limit so that writes past it fail with EFBIG, also
// for root.
class FileSizeLimit {
 public:
  // By default SIGXFSZ ends the process when a write passes the limit. It is ignored before the
  // limit drops, so that the write returns EFBIG instead.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    // Starting from the old values keeps the hard limit as it was; only the soft one is lowered,
    // and that can be raised again without privileges.
    rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // The limit goes back up first, so the old handler is not in force while the low limit still is.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_;
  sighandler_t old_handler_;
};

struct FailureCase {
  const char* name;
  // Prepares the directory and returns the target to write.
  std::function<fs::path(const fs::path& dir)> setup;
  int expected_errno;
  // The error's text begins with it; "<temp>" stands for the temporary file.
  std::string expected_prefix;
  AtomicWriteStep step;
  // Set only for the case that writes under a FileSizeLimit.
  bool size_limited = false;
};

TEST_F(AtomicFileTest, FailureIsReportedAndLeavesTheOldStateAndNoTemporaryFile) {
  const std::vector<FailureCase> cases = {
      {"target is a directory",
       [](const fs::path& dir) {
         // A file cannot be renamed over a directory, so the temporary is written in full and only
         // the last step fails.
         fs::create_directory(dir / "target");
         write_text(dir / "target" / "inside", "kept");
         // Every setup makes "old", because the loop reads it back whatever the case.
         write_text(dir / "old", "old content");
         return dir / "target";
       },
       EISDIR, "saving <target>: ", AtomicWriteStep::Rename},
      {"parent is a regular file",
       [](const fs::path& dir) {
         // Here "old" is used as if it were a folder, so the temporary cannot even be opened.
         write_text(dir / "old", "old content");
         return dir / "old" / "target";
       },
       ENOTDIR, "writing <target>.tmp-", AtomicWriteStep::WriteTemporary},
      {"write fails part way",
       [](const fs::path& dir) {
         // Here "old" is the target itself, so its content shows that a partial write did not
         // reach it.
         write_text(dir / "old", "old content");
         return dir / "old";
       },
       EFBIG, "writing <target>.tmp-", AtomicWriteStep::WriteTemporary, true},
  };
  // The content whole, or handed over in two pieces.
  const auto write = [](const fs::path& target, const std::string& content, bool in_pieces) {
    if (!in_pieces) return write_file_atomic(target, content);
    return write_file_atomic_from(target, [&content](const ByteSink& sink) -> Status {
      // "new content" is split into 5 and 6 bytes. When the sink fails, NORLE_TRY returns its
      // error and the second half is not offered.
      NORLE_TRY(sink(std::string_view(content).substr(0, content.size() / 2)));
      return sink(std::string_view(content).substr(content.size() / 2));
    });
  };
  for (const FailureCase& c : cases) {
    for (const bool in_pieces : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_pieces ? ", in pieces" : ""));
      // Each round starts from an empty folder, as the setups create the same names again.
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      const fs::path target = c.setup(dir_);
      // Taken after the setup and before the write, so that any leftover temporary shows as a
      // difference.
      const std::set<std::string> before = names_in(dir_);

      // The lambda keeps the lowered limit to the write alone: it is lifted on return, before the
      // assertions might print to a file.
      Status written = [&] {
        if (!c.size_limited) return write(target, "new content", in_pieces);
        // Four bytes is far below the content, 100000 bytes whole or 50000 in the first piece, so
        // the first write already runs into the limit.
        FileSizeLimit limit(4);
        return write(target, std::string(100000, 'n'), in_pieces);
      }();

      ASSERT_FALSE(written.ok());
      const OsError* os = written.error().find<OsError>();
      ASSERT_NE(os, nullptr) << written.error().to_string();
      EXPECT_EQ(os->code(), c.expected_errno) << written.error().to_string();
      const AtomicWriteError* failed = written.error().find<AtomicWriteError>();
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->step(), c.step);
      std::string prefix = c.expected_prefix;
      // 8 is the length of "<target>". The expected text stops at ".tmp-" where a temporary is
      // named, since the pid and UUID after it differ from run to run.
      prefix.replace(prefix.find("<target>"), 8, target.string());
      EXPECT_THAT(written.error().to_string(), testing::StartsWith(prefix));
      EXPECT_EQ(names_in(dir_), before);
      EXPECT_EQ(read_text(dir_ / "old"), "old content");
      // True for the first case only; a path below a regular file just counts as not a directory.
      if (fs::is_directory(target)) {
        EXPECT_EQ(read_text(target / "inside"), "kept");
      }
    }
  }
}

TEST_F(AtomicFileTest, AFilledFileTakesTheTargetsPlaceOrStaysWhereItWas) {
  const fs::path filled = dir_ / "blob.part";
  const fs::path target = dir_ / "blob";
  write_text(target, "old content");
  write_text(filled, "new content");
  Status renamed = rename_file_atomic(filled, target);
  ASSERT_TRUE(renamed.ok()) << renamed.error().to_string();
  EXPECT_EQ(read_text(target), "new content");
  // The file was moved, not copied, so its old name is gone.
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"blob"});

  // Nothing to flush, then a folder in the target's place.
  const struct {
    int expected_errno;
    std::string expected_text;
    AtomicWriteStep step;
  } cases[] = {{ENOENT, "writing " + filled.string() + ": ", AtomicWriteStep::WriteTemporary},
               {EISDIR, "saving " + (dir_ / "folder").string() + ": ", AtomicWriteStep::Rename}};
  // Present in both cases, but the first fails on opening the missing source and does not get as
  // far as the rename.
  fs::create_directory(dir_ / "folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_text);
    // The successful rename above took the source away, which is what the ENOENT case needs; the
    // rename case needs it back.
    if (c.step == AtomicWriteStep::Rename) write_text(filled, "kept");
    renamed = rename_file_atomic(filled, dir_ / "folder");
    ASSERT_FALSE(renamed.ok());
    ASSERT_NE(renamed.error().find<OsError>(), nullptr) << renamed.error().to_string();
    EXPECT_EQ(renamed.error().find<OsError>()->code(), c.expected_errno);
    ASSERT_NE(renamed.error().find<AtomicWriteError>(), nullptr);
    EXPECT_EQ(renamed.error().find<AtomicWriteError>()->step(), c.step);
    EXPECT_THAT(renamed.error().to_string(), testing::StartsWith(c.expected_text));
  }
  // A failed rename leaves the source to the caller, unlike write_file_atomic, which removes the
  // temporary it made itself.
  EXPECT_EQ(read_text(filled), "kept");
  EXPECT_EQ(read_text(target), "new content");
}

TEST_F(AtomicFileTest, ContentHandedInPiecesIsWrittenWholeOrNotAtAll) {
  const fs::path target = dir_ / "pack";
  write_text(target, "old content");
  Status written = write_file_atomic_from(target, [](const ByteSink& sink) -> Status {
    // The empty piece in the middle must neither end the content nor count as a failure.
    for (const char* piece : {"one ", "", "two ", "three"}) NORLE_TRY(sink(piece));
    return ok_status();
  });
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(read_text(target), "one two three");

  // A fill that fails after a piece: its error as it is, the old file kept
  // and no temporary left.
  written = write_file_atomic_from(target, [](const ByteSink& sink) -> Status {
    // This piece has already gone to the temporary when the error comes, so there is something to
    // clean up.
    NORLE_TRY(sink("half of it"));
    return Error("cannot make the rest");
  });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().to_string(), "cannot make the rest");
  EXPECT_EQ(read_text(target), "one two three");
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"pack"});
}

TEST_F(AtomicFileTest, TemporaryFileIsAPidAndUuidSibling) {
  // A target under a regular file fails at the temporary file, so the error
  // shows its name.
  write_text(dir_ / "file", "");
  // The pattern holds this process's pid and a version 4 UUID: the third group starts with 4 and
  // the fourth with 8, 9, a or b. The closing colon marks the end of the path in the error text.
  const std::string pid_uuid =
      std::to_string(getpid()) +
      "-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}: ";
  const struct {
    TempName name;
    std::string sibling;
  } cases[] = {
      {TempName::AfterTarget, (dir_ / "file" / "t").string() + ".tmp-"},
      {TempName::Anonymous, (dir_ / "file").string() + "/.tmp-"},
      {TempName::Hidden, (dir_ / "file").string() + "/.t.tmp-"},
  };
  for (const auto& c : cases) {
    Status written = write_file_atomic(dir_ / "file" / "t", "x", c.name);
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error().to_string(),
                testing::MatchesRegex("writing " + c.sibling + pid_uuid + ".*"));
  }
}

TEST_F(AtomicFileTest, TemporaryMayBeMadeInAFolderOfItsOwn) {
  fs::create_directories(dir_ / "temps");
  fs::create_directories(dir_ / "files");
  AtomicWriteOptions options(TempName::Anonymous);
  options.temp_folder = dir_ / "temps";
  const fs::path target = dir_ / "files" / "a.txt";
  ASSERT_TRUE(write_file_atomic(target, "x", options).ok());
  EXPECT_EQ(read_text(target), "x");
  EXPECT_EQ(names_in(dir_ / "files"), std::set<std::string>{"a.txt"});
  // The temporary was moved out by the rename, so its own folder is empty again.
  EXPECT_TRUE(names_in(dir_ / "temps").empty());

  // The temporary's folder is named where it fails; the target stays.
  options.temp_folder = dir_ / "missing";
  // The temporary's folder is not created on demand, so opening the file there fails before the
  // target is touched.
  Status unmade = write_file_atomic(target, "y", options);
  ASSERT_FALSE(unmade.ok());
  EXPECT_THAT(unmade.error().to_string(),
              testing::StartsWith("writing " + (dir_ / "missing").string() + "/.tmp-" +
                                  std::to_string(getpid()) + "-"));
  EXPECT_EQ(read_text(target), "x");

  // A rename cannot cross file systems: the temporary goes again.
  struct stat here, shm;
  // Different device numbers mean different file systems; where they match, the rename would
  // succeed and there is nothing to test.
  if (stat(dir_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  // mkdtemp replaces the six X in place, so it needs a writable string.
  std::string other = "/dev/shm/atomic-XXXXXX";
  ASSERT_NE(mkdtemp(other.data()), nullptr);
  options.temp_folder = other;
  Status crossed = write_file_atomic(target, "z", options);
  // The names are read before the folder is deleted, and it is deleted before the assertions, so
  // that a failing one does not leave it in /dev/shm.
  const std::set<std::string> left = names_in(other);
  fs::remove_all(other);
  ASSERT_FALSE(crossed.ok());
  // The content was written in full; it is the rename that reports EXDEV.
  EXPECT_EQ(crossed.error().find<OsError>()->code(), EXDEV);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(read_text(target), "x");
}

TEST_F(AtomicFileTest, MissingParentsAreCreatedOnlyWhenAsked) {
  const fs::path target = dir_ / "a" / "b" / "record.json";
  // Without create_parents the missing folder shows up only as ENOENT on opening the temporary.
  Status refused = write_file_atomic(target, "x");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().find<OsError>()->code(), ENOENT);
  EXPECT_FALSE(fs::exists(dir_ / "a"));

  AtomicWriteOptions options;
  options.create_parents = true;
  Status written = write_file_atomic(target, "x", options);
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(read_text(target), "x");
  EXPECT_EQ(names_in(dir_ / "a" / "b"), std::set<std::string>{"record.json"});

  // A parent that cannot be made is named in the error.
  write_text(dir_ / "plain", "");
  // The folders are made before the temporary is named, so the error speaks of the folder and not
  // of a temporary file.
  Status blocked = write_file_atomic(dir_ / "plain" / "sub" / "x", "x", options);
  ASSERT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.error().to_string(),
              testing::StartsWith("creating " + (dir_ / "plain" / "sub").string() + ": "));
  EXPECT_EQ(blocked.error().find<OsError>()->code(), ENOTDIR);
}

TEST_F(AtomicFileTest, TheFoldersAWriteMakesLastACrash) {
  for (const bool flush : {true, false}) {
    SCOPED_TRACE(flush);
    // A new folder each round, so that "a" and "b" have to be made again.
    test_support::TempDir temp("atomic");
    const fs::path target = temp.path() / "a" / "b" / "record.json";
    FaultyFiles faulty;
    // Declared after faulty, so the override ends before the object it refers to is destroyed.
    const FilesOverride scope(faulty);
    AtomicWriteOptions options;
    options.create_parents = true;
    options.flush = flush;
    ASSERT_TRUE(write_file_atomic(target, "x", options).ok());
    // A flushed file beside it, in the folders the first write made.
    ASSERT_TRUE(write_file_atomic(temp.path() / "a" / "b" / "kept.json", "k").ok());
    faulty.crash();
    // Without a flush, the content of record.json may be lost in the crash, so nothing is expected
    // of it.
    if (flush) {
      EXPECT_EQ(read_file_if_exists(target).value(), "x");
    }
    // This write flushes its own file and the folder "b", but not the entries of "a" and "b" in
    // their parents. It can be found only if the first write flushed those, even with flush off.
    EXPECT_EQ(read_file_if_exists(temp.path() / "a" / "b" / "kept.json").value(), "k");
  }
}

TEST_F(AtomicFileTest, ABatchPutsItsWritesInPlaceWhenItCompletesButThoseGivenUp) {
  fs::create_directories(dir_ / "temps");
  write_text(dir_ / "kept", "old");
  write_text(dir_ / "given-up", "old");
  // Must outlive the writes, as the options hold only a pointer to it.
  FlushBatch batch;
  AtomicWriteOptions options(TempName::Anonymous);
  // A separate folder lets the waiting temporaries be counted without the targets among them.
  options.temp_folder = dir_ / "temps";
  options.batch = &batch;
  for (const char* name : {"kept", "new", "given-up"}) {
    // With a batch the call only fills a temporary and registers it; success here does not yet
    // mean the target has changed.
    ASSERT_TRUE(write_file_atomic(dir_ / name, std::string("new ") + name, options).ok());
  }
  // Until the batch completes, every target is as it was.
  EXPECT_EQ(read_text(dir_ / "kept"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  EXPECT_EQ(names_in(dir_ / "temps").size(), 3u);

  batch.cancel(dir_ / "given-up");
  // Cancelling a target the batch does not hold changes nothing.
  batch.cancel(dir_ / "never-written");
  EXPECT_FALSE(batch.temporary_of(dir_ / "given-up"));
  EXPECT_EQ(names_in(dir_ / "temps").size(), 2u);
  // Two writes are left, below both the pool and the syncfs thresholds, so they are flushed one by
  // one on this thread and then renamed.
  const Status completed = batch.complete();
  ASSERT_TRUE(completed.ok()) << completed.error().to_string();
  EXPECT_EQ(read_text(dir_ / "kept"), "new kept");
  EXPECT_EQ(read_text(dir_ / "new"), "new new");
  // The cancelled write's temporary is gone, so completing the batch leaves the old file alone.
  EXPECT_EQ(read_text(dir_ / "given-up"), "old");
  EXPECT_TRUE(names_in(dir_ / "temps").empty());
}

TEST_F(AtomicFileTest, HiddenTemporaryOfALongNameStaysWithinTheNameLimit) {
  write_text(dir_ / "file", "");
  const std::string longest(255, 'n');
  // The write is made to fail below a regular file because the error then carries the temporary's
  // name, which is gone after a success.
  Status blocked = write_file_atomic(dir_ / "file" / longest, "x", TempName::Hidden);
  ASSERT_FALSE(blocked.ok());
  // The first context reads "writing <path>"; cutting off the verb leaves the path.
  const std::string temp =
      blocked.error().contexts().front().substr(std::string("writing ").size());
  const std::string temp_name = fs::path(temp).filename();
  // The target's part of the name is shortened and the suffix kept whole. With a five-digit pid
  // the suffix has 5 + 5 + 1 + 36 = 47 bytes, so 208 remain for the dot and 207 of the letters.
  EXPECT_EQ(temp_name.size(), 255u);
  EXPECT_EQ(temp_name.substr(0, 2), ".n");
  // Because the suffix is not cut, the writer's pid can still be read from the shortened name.
  EXPECT_EQ(temporary_file_writer(temp_name), getpid());

  Status written = write_file_atomic(dir_ / longest, "x", TempName::Hidden);
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  EXPECT_EQ(read_text(dir_ / longest), "x");
}

TEST_F(AtomicFileTest, ReplacementKeepsTheReplacedFilesModeWhenAsked) {
  // A fixed umask makes the expected modes below independent of the environment.
  const mode_t old_umask = umask(022);
  AtomicWriteOptions like(TempName::Hidden);
  like.mode = NewFileMode::LikeReplaced;
  const auto mode_of = [](const fs::path& p) {
    struct stat st;
    // A failed stat gives 07777, which matches none of the modes expected here.
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
  };
  const fs::path script = dir_ / "run.sh";
  write_text(script, "old");
  // chmod ignores the umask, so the group's write bit is really set before the replacement.
  ASSERT_EQ(chmod(script.c_str(), 0775), 0);
  ASSERT_TRUE(write_file_atomic(script, "new", like).ok());
  EXPECT_EQ(mode_of(script), 0775u);  // the umask does not take the group's write bit
  // With the default options the replaced file's mode is not looked at: the new one is created
  // with 0644 and loses the execute bits.
  ASSERT_TRUE(write_file_atomic(script, "again").ok());
  EXPECT_EQ(mode_of(script), 0644u);
  ASSERT_TRUE(write_file_atomic(dir_ / "fresh", "x", like).ok());
  EXPECT_EQ(mode_of(dir_ / "fresh"), 0644u);  // 0666 less the umask
  umask(old_umask);
  EXPECT_EQ(read_text(script), "again");
}

TEST_F(AtomicFileTest, PathWithoutAFileNameIsRefused) {
  // Neither path has a last component: the root has no file name, and appending an empty part
  // leaves a trailing slash.
  for (const fs::path& target : {fs::path("/"), dir_ / ""}) {
    Status written = write_file_atomic(target, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().to_string(), target.string() + " has no parent directory");
  }
  // The check comes before any file is opened, so no temporary was made.
  EXPECT_TRUE(names_in(dir_).empty());
}

TEST(TemporaryFileWriterTest, ReadsThePidOfTemporaryNamesOnly) {
  const std::string uuid = Uuid::new_v4().to_string();
  // The last ".tmp-" in the name counts, so "a.tmp-1-b.tmp-2147483647-" gives the second number.
  // That is the largest 32-bit pid_t, and one more is refused, as are an empty pid, a leading zero
  // and a stray letter. The UUID must print back exactly as it was read, which rules out the
  // upper-case one.
  const struct {
    std::string name;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {".tmp-42-" + uuid, 42},
      {"state.json.tmp-7-" + uuid, 7},
      {"a.tmp-1-b.tmp-2147483647-" + uuid, 2147483647},
      {".tmp-2147483648-" + uuid, std::nullopt},
      {".tmp-042-" + uuid, std::nullopt},
      {".tmp-0-" + uuid, std::nullopt},
      {".tmp--" + uuid, std::nullopt},
      {".tmp-4x-" + uuid, std::nullopt},
      {".tmp-42-" + uuid.substr(1), std::nullopt},
      {".tmp-42-" + uuid + "x", std::nullopt},
      {".tmp-42-" + std::string(36, 'g'), std::nullopt},
      {".tmp-42-ABCDEF01-2345-4678-89AB-0123456789AB", std::nullopt},
      {".tmp-42", std::nullopt},
      {"state.json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(temporary_file_writer(c.name), c.pid) << c.name;
}

}  // namespace
}  // namespace norle::platform
