// Whole-file exclusive locks held by open file handles.
//
// A lock belongs to the open handle that took it (flock on its open file
// description): a second handle of the same file conflicts with it even in
// the same thread, and the lock goes when the handle is closed or its
// process ends, however it ends. Handles are opened through files() and
// close-on-exec, so a child program never inherits a lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/platform/files.h"

namespace norle::platform {

class LockFile {
 public:
  // Opens `path` for reading and writing, creating it (mode 0644 less the
  // umask) when missing, never truncating it. A failure is the file
  // layer's, "opening <path>: <error>".
  static base::Result<LockFile> open(const std::filesystem::path& path);

  LockFile(LockFile&&) noexcept = default;
  LockFile& operator=(LockFile&&) noexcept = default;
  // Closing the handle drops a lock it holds.
  ~LockFile() = default;

  // False once moved from or closed.
  bool is_open() const { return file_ != nullptr; }

  enum class Attempt { Taken, HeldElsewhere };
  // Tries the exclusive lock without waiting: Taken, or HeldElsewhere when
  // another handle holds a lock on the file. Any other failure is the file
  // layer's, "locking <path>: <error>".
  base::Result<Attempt> try_lock() const;

  // Gives the lock up; a failure is ignored (closing gives it up anyway).
  void unlock() const;

  // Cuts the file to nothing and writes `text` from offset 0.
  base::Status replace_content(std::string_view text) const;

  // The file's whole content, read from offset 0.
  base::Result<std::string> read_content() const;

  void close() { file_.reset(); }

 private:
  explicit LockFile(std::unique_ptr<File> file) : file_(std::move(file)) {}

  std::unique_ptr<File> file_;
};

}  // namespace norle::platform
