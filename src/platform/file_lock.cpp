/*
 * Wraps an open file whose lock marks who holds it and whose content the holder can replace or
 * read back.
 */
#include "norle/platform/file_lock.h"

namespace norle::platform {

base::Result<LockFile> LockFile::open(const std::filesystem::path& path) {
  // Appending writes at the end, which replace_content first cuts to 0.
  return LockFile(NORLE_TRY(files().open(path, OpenFor::Append, 0644)));
}

base::Result<LockFile::Attempt> LockFile::try_lock() const {
  const bool taken = NORLE_TRY(file_->try_lock());
  return taken ? Attempt::Taken : Attempt::HeldElsewhere;
}

void LockFile::unlock() const {
  // Does nothing when no file is held.
  if (file_) file_->unlock();
}

base::Status LockFile::replace_content(std::string_view text) const {
  NORLE_TRY(file_->truncate(0));
  return file_->write(text);
}

base::Result<std::string> LockFile::read_content() const {
  constexpr std::size_t kPiece = 512;
  std::string out;
  for (;;) {
    const std::string piece = NORLE_TRY(file_->read_at(out.size(), kPiece));
    out += piece;
    // A piece shorter than 512 bytes marks the end: a file of exactly 512 takes two reads, the
    // second one empty.
    if (piece.size() < kPiece) return out;
  }
}

}  // namespace norle::platform
