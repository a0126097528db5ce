#include "norle/store/objects/fs_store.h"

#include <errno.h>

#include <array>
#include <atomic>
#include <memory>
#include <numeric>
#include <span>
#include <string>

#include "norle/base/hex.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/store/objects/abandoned_temporaries.h"
#include "verified_objects.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
using engine::ObjectKind;
using engine::StoreError;
using protocol::Hash;

base::Error io_error(const base::Error& cause) {
  return engine::store_error({engine::store_io_failure(cause)});
}

base::Error not_regular_error(const fs::path& path) {
  return engine::store_error(
      {StoreError::Io{"object path is not a regular file: " + path.string()}});
}

// The regular file at `path` open for reading, and what it is; none when
// nothing stands there (nor at a folder on the way). Something else in the
// way, a folder at the path or a file where a folder should be, is an `Io`
// failure. Opening does not block on a FIFO, and anything but a regular
// file is closed again unread.
struct OpenFile {
  std::unique_ptr<platform::File> file;
  platform::FileInfo info;
};
base::Result<std::optional<OpenFile>> open_regular(const fs::path& path) {
  platform::Files& files = platform::files();
  // An object waiting in the batch is read from its temporary, unless the
  // batch put it in place meanwhile.
  const std::optional<fs::path> waiting = platform::deferred_writes().temporary_of(path);
  base::Result<std::unique_ptr<platform::File>> opened =
      files.open(waiting.value_or(path), platform::OpenFor::Read);
  if (waiting && !opened.ok()) opened = files.open(path, platform::OpenFor::Read);
  if (!opened.ok()) {
    if (platform::error_code_of(opened.error()) == ENOENT) return std::optional<OpenFile>();
    return io_error(opened.error());
  }
  base::Result<platform::FileInfo> info = (*opened)->info();
  if (!info.ok()) return io_error(info.error());
  if (info->kind != platform::FileKind::Regular) return not_regular_error(path);
  return std::optional<OpenFile>(OpenFile{std::move(opened).value(), *info});
}

// Pieces read at a time: an object is never held whole for a comparison
// or a hash.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// Reads the regular file at `path` to its end, handing each piece to
// `take`; false when nothing stands there. Failures as open_regular, and
// `Io` for a failed read. `opened`, when given, gets what the file was as
// it was opened.
template <typename Take>
base::Result<bool> read_file_pieces(const fs::path& path, const Take& take,
                                    platform::FileInfo* opened = nullptr) {
  const std::optional<OpenFile> file = NORLE_TRY(open_regular(path));
  if (!file) return false;
  if (opened) *opened = file->info;
  for (std::uint64_t at = 0;;) {
    base::Result<std::string> piece = file->file->read_at(at, kPieceBytes);
    if (!piece.ok()) return io_error(piece.error());
    if (piece->empty()) break;
    take(std::string_view(*piece));
    at += piece->size();
  }
  return true;
}

// The plain hash of the regular file at `path`, or none; failures and
// `opened` as read_file_pieces.
base::Result<std::optional<Hash>> hash_file(const fs::path& path,
                                            platform::FileInfo* opened = nullptr) {
  protocol::ContentHasher hasher;
  const bool found = NORLE_TRY(read_file_pieces(
      path, [&hasher](std::string_view piece) { hasher.update(piece.data(), piece.size()); },
      opened));
  if (!found) return std::optional<Hash>();
  return std::optional<Hash>(hasher.finish());
}

// The bytes of the regular file at `path`, or none; failures as
// read_file_pieces.
base::Result<std::optional<std::string>> read_regular_file(const fs::path& path) {
  const std::optional<OpenFile> file = NORLE_TRY(open_regular(path));
  if (!file) return std::optional<std::string>();
  base::Result<std::string> bytes = file->file->read_rest(file->info.size);
  if (!bytes.ok()) return io_error(bytes.error());
  return std::optional<std::string>(std::move(bytes).value());
}

// Whether the file of the blob `key` of the store `store`, examined as `st`,
// is one found sound before and untouched since: its key is the plain hash
// of its bytes.
bool known_sound(std::uint64_t store, const Hash& key, const base::Result<platform::FileInfo>& st) {
  return st.ok() && st->kind == platform::FileKind::Regular &&
         VerifiedObjects::global().holds(store, key, *st);
}

// How many ObjectBatch scopes are open in the process.
std::atomic<int> open_batches{0};

// Whether a write of `path` waits in the batch.
bool is_waiting(const fs::path& path) {
  return platform::deferred_writes().temporary_of(path).has_value();
}

// How a store writes the object at `path`.
platform::AtomicWriteOptions object_write_options() {
  platform::AtomicWriteOptions options(platform::TempName::Anonymous);
  options.create_parents = true;
  if (open_batches.load() > 0) options.batch = &platform::deferred_writes();
  return options;
}

}  // namespace

ObjectBatch::ObjectBatch() { ++open_batches; }

ObjectBatch::~ObjectBatch() {
  // A failure here leaves objects out that nothing names: a record write
  // completes the batch first and fails with it.
  if (--open_batches == 0) (void)complete();
}

base::Status ObjectBatch::complete() const {
  const base::Status completed = platform::complete_deferred_writes();
  if (!completed.ok()) return io_error(completed.error());
  return base::ok_status();
}

// Without an open batch the options are write_atomic's.
base::Status write_record_with_objects(const fs::path& path, std::string_view bytes) {
  sweep_folder_once(path.parent_path());
  return platform::write_file_atomic(path, bytes, object_write_options());
}

fs::path object_path(const fs::path& root, ObjectKind kind, const Hash& key) {
  const std::string hex = key.to_hex();
  fs::path path = root / engine::folder_name(kind);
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
  if (is_waiting(path)) return base::ok_status();
  if (const base::Result<platform::FileInfo> st = platform::files().info(path); st.ok()) {
    if (st->kind != platform::FileKind::Regular) return not_regular_error(path);
    const bool blob = kind == ObjectKind::Blob;
    const std::uint64_t store = VerifiedObjects::store_tag(root_);
    if (blob && VerifiedObjects::global().holds(store, key, *st)) return base::ok_status();
    if (st->size == bytes.size()) {
      const timespec started = realtime_now();
      std::size_t at = 0;
      bool same = true;
      const bool held = NORLE_TRY(read_file_pieces(path, [&](std::string_view piece) {
        same = same && at + piece.size() <= bytes.size() && piece == bytes.substr(at, piece.size());
        at += piece.size();
      }));
      if (held && same && at == bytes.size()) {
        if (blob) VerifiedObjects::global().remember(store, key, *st, started);
        return base::ok_status();
      }
    }
    // Other bytes under this key are a damaged copy: write the object anew.
  }
  NORLE_CHECK_MSG(!path.parent_path().empty(), "object path has a parent");
  sweep_folder_once(path.parent_path());
  const base::Status written = platform::write_file_atomic(path, bytes, object_write_options());
  if (!written.ok()) return io_error(written.error());
  return base::ok_status();
}

base::Status FsStore::put_from(
    ObjectKind kind, const Hash& key,
    const std::function<base::Status(const base::ByteSink&)>& fill) const {
  const fs::path path = object_path(root_, kind, key);
  if (is_waiting(path)) return base::ok_status();
  if (const base::Result<platform::FileInfo> st = platform::files().info(path); st.ok()) {
    if (st->kind != platform::FileKind::Regular) return not_regular_error(path);
    if (NORLE_TRY(stored_hash(kind, key)) == key) return base::ok_status();
    // Other bytes under this key are a damaged copy: write the object anew.
  }
  NORLE_CHECK_MSG(!path.parent_path().empty(), "object path has a parent");
  sweep_folder_once(path.parent_path());
  // The bytes are hashed as they are written: the temporary is renamed
  // into place only when they are the object's.
  bool write_failed = false;
  const base::Status written = platform::write_file_atomic_from(
      path,
      [&](const base::ByteSink& sink) -> base::Status {
        protocol::ContentHasher hasher;
        NORLE_TRY(fill([&](std::string_view piece) {
          hasher.update(piece.data(), piece.size());
          base::Status kept = sink(piece);
          write_failed = !kept.ok();
          return kept;
        }));
        if (hasher.finish() != key) return engine::store_error({StoreError::Corrupt{kind, key}});
        return base::ok_status();
      },
      object_write_options());
  if (!written.ok()) return write_failed ? io_error(written.error()) : written;
  return base::ok_status();
}

base::Result<bool> FsStore::read_pieces(ObjectKind kind, const Hash& key,
                                        const std::function<void(std::string_view)>& take) const {
  return read_file_pieces(object_path(root_, kind, key), take);
}

fs::path FsStore::blob_part_path(const Hash& key) const {
  fs::path part = object_path(root_, ObjectKind::Blob, key);
  part += ".part";
  return part;
}

base::Status FsStore::adopt_blob(const fs::path& part, const Hash& key) const {
  const std::optional<Hash> held = NORLE_TRY(hash_file(part));
  if (!held) return io_error(platform::file_error(ENOENT, "reading", part));
  if (*held != key) {
    (void)platform::files().remove(part);
    return engine::store_error({StoreError::Corrupt{ObjectKind::Blob, key}});
  }
  const base::Status renamed =
      platform::rename_file_atomic(part, object_path(root_, ObjectKind::Blob, key));
  if (!renamed.ok()) return io_error(renamed.error());
  return base::ok_status();
}

base::Result<std::optional<std::string>> FsStore::get(ObjectKind kind, const Hash& key) const {
  return read_regular_file(object_path(root_, kind, key));
}

base::Result<bool> FsStore::has(ObjectKind kind, const Hash& key) const {
  const fs::path path = object_path(root_, kind, key);
  return is_waiting(path) || platform::is_regular_file(path);
}

std::uint8_t FsStore::blob_known_present(const Hash&) const { return 2; }

base::Result<std::optional<Hash>> FsStore::stored_hash(ObjectKind kind, const Hash& key) const {
  const fs::path path = object_path(root_, kind, key);
  const bool blob = kind == ObjectKind::Blob;
  // A blob waiting in the batch holds the bytes this process put under its
  // key, as put itself takes it: it is not read back.
  if (blob && is_waiting(path)) return std::optional<Hash>(key);
  const std::uint64_t store = VerifiedObjects::store_tag(root_);
  if (blob && known_sound(store, key, platform::files().info(path))) {
    return std::optional<Hash>(key);
  }
  platform::FileInfo st;
  const timespec started = realtime_now();
  const std::optional<Hash> stored = NORLE_TRY(hash_file(path, &st));
  if (blob && stored == key) VerifiedObjects::global().remember(store, key, st, started);
  return stored;
}

std::vector<base::Result<std::optional<Hash>>> FsStore::stored_blob_hashes(
    std::span<const Hash> keys) const {
  // The keys in the order of their folders (the first byte): folder f holds
  // those of by_folder[starts[f]] up to by_folder[starts[f + 1]].
  std::array<std::size_t, 257> starts{};
  for (const Hash& key : keys) ++starts[key.bytes[0] + 1];
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  std::vector<std::size_t> by_folder(keys.size());
  std::array<std::size_t, 257> next = starts;
  for (std::size_t i = 0; i < keys.size(); ++i) by_folder[next[keys[i].bytes[0]]++] = i;
  std::vector<std::uint8_t> folders;
  for (std::size_t f = 0; f < 256; ++f) {
    if (starts[f] != starts[f + 1]) folders.push_back(static_cast<std::uint8_t>(f));
  }

  // Each folder is opened once, for this call alone, and its blobs examined
  // by name in it; a blob not known sound so is left to stored_hash.
  std::vector<base::Result<std::optional<Hash>>> stored(keys.size(), std::optional<Hash>());
  std::vector<char> known(keys.size(), 0);
  const std::uint64_t store = VerifiedObjects::store_tag(root_);
  const fs::path blobs = root_ / engine::folder_name(ObjectKind::Blob);
  platform::parallel_for(folders.size(), [&](std::size_t at) {
    const std::uint8_t first = folders[at];
    std::string name(2, '\0');
    base::hex_encode_to(std::span(&first, 1), name.data());
    const base::Result<std::unique_ptr<platform::OpenFolder>> folder =
        platform::files().open_folder(blobs / name);
    if (!folder.ok()) return;
    name.resize(2 * (Hash::kSize - 1));
    for (std::size_t k = starts[first]; k < starts[first + 1]; ++k) {
      const std::size_t i = by_folder[k];
      base::hex_encode_to(std::span(keys[i].bytes).subspan(1), name.data());
      if (known_sound(store, keys[i], (*folder)->info(name))) {
        stored[i] = std::optional<Hash>(keys[i]);
        known[i] = 1;
      }
    }
  });
  std::vector<std::size_t> unknown;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!known[i]) unknown.push_back(i);
  }
  platform::parallel_for(unknown.size(), [&](std::size_t at) {
    stored[unknown[at]] = stored_hash(ObjectKind::Blob, keys[unknown[at]]);
  });
  return stored;
}

void forget_verified_objects() { VerifiedObjects::global().clear(); }

}  // namespace norle::store
