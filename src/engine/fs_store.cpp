#include "norle/engine/fs_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "norle/engine/abandoned_temporaries.h"
#include "norle/platform/atomic_file.h"
#include "norle/protocol/content_hash.h"
#include "verified_objects.h"

namespace norle::engine {
namespace {

namespace fs = std::filesystem;
using protocol::Hash;

base::Error io_error(const base::Error& cause) { return store_error({store_io_failure(cause)}); }

base::Error io_error(int err, const fs::path& what) {
  return io_error(base::errno_error(err, what.string()));
}

base::Error not_regular_error(const fs::path& path) {
  return store_error({StoreError::Io{"object path is not a regular file: " + path.string()}});
}

// The regular file at `path` open for reading, and its size; none when
// nothing stands there (nor at a folder on the way). Something else in the
// way, a folder at the path or a file where a folder should be, is an `Io`
// failure. Opening does not block on a FIFO, and anything but a regular
// file is closed again unread.
struct OpenFile {
  int fd;
  std::size_t size;
  struct stat st;
};
base::Result<std::optional<OpenFile>> open_regular(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<OpenFile>();
    return io_error(errno, path);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return io_error(err, path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return not_regular_error(path);
  }
  return std::optional<OpenFile>(OpenFile{fd, static_cast<std::size_t>(st.st_size), st});
}

// Pieces read at a time: an object is never held whole for a comparison
// or a hash.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// Reads the regular file at `path` to its end, handing each piece to
// `take`; false when nothing stands there. Failures as open_regular, and
// `Io` for a failed read. `opened`, when given, gets the file's stat as it
// was opened.
template <typename Take>
base::Result<bool> read_pieces(const fs::path& path, const Take& take,
                               struct stat* opened = nullptr) {
  const std::optional<OpenFile> file = NORLE_TRY(open_regular(path));
  if (!file) return false;
  if (opened) *opened = file->st;
  std::vector<char> piece(kPieceBytes);
  for (;;) {
    const ssize_t n = read(file->fd, piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(file->fd);
      return io_error(err, path);
    }
    if (n == 0) break;
    take(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  close(file->fd);
  return true;
}

// The bytes of the regular file at `path`, or none; failures as
// read_pieces.
base::Result<std::optional<std::string>> read_regular_file(const fs::path& path) {
  const std::optional<OpenFile> file = NORLE_TRY(open_regular(path));
  if (!file) return std::optional<std::string>();
  const int fd = file->fd;
  std::string bytes(file->size, '\0');
  std::size_t filled = 0;
  char probe[4096];
  for (;;) {
    // Past the expected size, reads go to `probe`, so a file that grew is
    // still read whole without a reallocation in the common case.
    const bool room = filled < bytes.size();
    const ssize_t n = room ? read(fd, bytes.data() + filled, bytes.size() - filled)
                           : read(fd, probe, sizeof probe);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return io_error(err, path);
    }
    if (n == 0) break;
    if (!room) bytes.append(probe, static_cast<std::size_t>(n));
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

fs::path object_path(const fs::path& root, ObjectKind kind, const Hash& key) {
  const std::string hex = key.to_hex();
  fs::path path = root / folder_name(kind);
  path /= hex.substr(0, 2);
  path /= hex.substr(2);
  return path;
}

fs::path blob_object_path(const fs::path& root, const Hash& key) {
  return object_path(root, ObjectKind::Blob, key);
}

FsStore FsStore::open(fs::path root) {
  remove_abandoned_temporaries(root);
  return FsStore(std::move(root));
}

base::Status FsStore::put(ObjectKind kind, const Hash& key, std::string_view bytes) const {
  const fs::path path = object_path(root_, kind, key);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return not_regular_error(path);
    const bool blob = kind == ObjectKind::Blob;
    if (blob && VerifiedObjects::global().holds(path.native(), st)) return base::ok_status();
    if (static_cast<std::size_t>(st.st_size) == bytes.size()) {
      const timespec started = realtime_now();
      std::size_t at = 0;
      bool same = true;
      const bool held = NORLE_TRY(read_pieces(path, [&](std::string_view piece) {
        same = same && at + piece.size() <= bytes.size() && piece == bytes.substr(at, piece.size());
        at += piece.size();
      }));
      if (held && same && at == bytes.size()) {
        if (blob) VerifiedObjects::global().remember(path.native(), st, started);
        return base::ok_status();
      }
    }
    // Other bytes under this key are a damaged copy: write the object anew.
  }
  NORLE_CHECK_MSG(!path.parent_path().empty(), "object path has a parent");
  sweep_folder_once(path.parent_path());
  platform::AtomicWriteOptions options(platform::TempName::Anonymous);
  options.create_parents = true;
  const base::Status written = platform::write_file_atomic(path, bytes, options);
  if (!written.ok()) return io_error(written.error());
  return base::ok_status();
}

base::Result<std::optional<std::string>> FsStore::get(ObjectKind kind, const Hash& key) const {
  return read_regular_file(object_path(root_, kind, key));
}

base::Result<bool> FsStore::has(ObjectKind kind, const Hash& key) const {
  struct stat st;
  return stat(object_path(root_, kind, key).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint8_t FsStore::blob_known_present(const Hash&) const { return 2; }

base::Result<std::optional<Hash>> FsStore::stored_hash(ObjectKind kind, const Hash& key) const {
  const fs::path path = object_path(root_, kind, key);
  // A blob's key is the plain hash of its bytes: one found sound before
  // and untouched since hashes to it.
  const bool blob = kind == ObjectKind::Blob;
  struct stat st;
  if (blob && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      VerifiedObjects::global().holds(path.native(), st)) {
    return std::optional<Hash>(key);
  }
  const timespec started = realtime_now();
  protocol::ContentHasher hasher;
  const bool found = NORLE_TRY(read_pieces(
      path, [&hasher](std::string_view piece) { hasher.update(piece.data(), piece.size()); }, &st));
  if (!found) return std::optional<Hash>();
  const Hash stored = hasher.finish();
  if (blob && stored == key) VerifiedObjects::global().remember(path.native(), st, started);
  return std::optional<Hash>(stored);
}

void forget_verified_objects() { VerifiedObjects::global().clear(); }

}  // namespace norle::engine
