/*
 * Puts hash checks around the raw get and put of an object store. A blob's key is the hash of its
 * bytes and a changeset's key is its computed id, so the free functions here recompute the key and
 * report a mismatch as Corrupt. An object that is not there is no error: it comes back as an empty
 * optional or as false. The ObjectStore members are built on get and put and leave the comparison
 * on reading to their callers.
 */
#include "norle/engine/object_store.h"

#include <utility>

#include "norle/base/utf8.h"
#include "norle/json/json.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::engine {

using protocol::Changeset;
using protocol::Hash;

base::Result<std::optional<std::string>> get_blob(const ObjectStore& store, const Hash& key) {
  std::optional<std::string> bytes = NORLE_TRY(store.get(ObjectKind::Blob, key));
  if (bytes && protocol::hash_bytes(*bytes) != key) {
    return store_error({StoreError::Corrupt{ObjectKind::Blob, key}});
  }
  return bytes;
}

// Returns the hash of what is held without comparing it with `key`; blob_checked does that.
base::Result<std::optional<Hash>> ObjectStore::stored_hash(ObjectKind kind, const Hash& key) const {
  const std::optional<std::string> bytes = NORLE_TRY(get(kind, key));
  if (!bytes) return std::optional<Hash>();
  return std::optional<Hash>(protocol::hash_bytes(*bytes));
}

// Result i belongs to keys[i], and a failed read fills only its own place. The reads may run at
// the same time, so get has to allow concurrent calls.
std::vector<base::Result<std::optional<Hash>>> ObjectStore::stored_blob_hashes(
    std::span<const Hash> keys) const {
  return platform::parallel_map(
      keys.size(), [&](std::size_t i) { return stored_hash(ObjectKind::Blob, keys[i]); });
}

// Hands over the whole object as a single piece, and does not call `take` when there is none. The
// bytes are not checked against `key`, so a caller has to hash them itself.
base::Result<bool> ObjectStore::read_pieces(
    ObjectKind kind, const Hash& key, const std::function<void(std::string_view)>& take) const {
  const std::optional<std::string> bytes = NORLE_TRY(get(kind, key));
  if (!bytes) return false;
  take(*bytes);
  return true;
}

// Gathers all pieces in memory first, so nothing is stored when `fill` fails or when the bytes do
// not hash to `key`.
base::Status ObjectStore::put_from(
    ObjectKind kind, const Hash& key,
    const std::function<base::Status(const base::ByteSink&)>& fill) const {
  std::string bytes;
  NORLE_TRY(fill([&bytes](std::string_view piece) {
    bytes += piece;
    return base::ok_status();
  }));
  if (protocol::hash_bytes(bytes) != key) return store_error({StoreError::Corrupt{kind, key}});
  return put(kind, key, bytes);
}

namespace {

// What check_blob makes of the hash stored under the blob `key`.
base::Result<bool> blob_checked(const Hash& key, base::Result<std::optional<Hash>> stored) {
  // Keeps three outcomes apart: a failed read or a wrong hash is an error, an absent blob is false
  // and a matching one is true.
  if (!stored.ok()) return std::move(stored).error();
  if (*stored && **stored != key) return store_error({StoreError::Corrupt{ObjectKind::Blob, key}});
  return stored->has_value();
}

// A text blob larger than this is read a second time rather than gathered
// while it is not yet known to be text.
constexpr std::size_t kGatheredTextBytes = std::size_t{8} << 20;

}  // namespace

// Hashes, validates and gathers in one pass. A binary blob comes back with text false and no
// bytes. A text of 10 MiB stops being gathered once the next piece would pass 8 MiB, and is read
// again after it has proved to be text.
base::Result<std::optional<BlobContent>> get_blob_if_text(const ObjectStore& store,
                                                          const Hash& key) {
  protocol::ContentHasher hasher;
  base::Utf8Validator utf8;
  BlobContent content;
  bool gathering = true;
  const bool found =
      NORLE_TRY(store.read_pieces(ObjectKind::Blob, key, [&](std::string_view piece) {
        hasher.update(piece.data(), piece.size());
        // The validator stands first in the condition so that it sees every piece, even after
        // gathering has stopped. Swapping with a new string gives the memory back, which clear()
        // need not do.
        if (!utf8.add(piece) || content.bytes.size() + piece.size() > kGatheredTextBytes) {
          gathering = false;
          std::string().swap(content.bytes);
        }
        if (gathering) content.bytes += piece;
      }));
  if (!found) return std::optional<BlobContent>();
  if (hasher.finish() != key) return store_error({StoreError::Corrupt{ObjectKind::Blob, key}});
  // Asked only after the last piece, since a character may be split between two pieces.
  content.text = utf8.valid();
  if (content.text && !gathering) {
    // The second read checks the hash again, and the blob may have gone since the first one, which
    // counts as absent.
    std::optional<std::string> bytes = NORLE_TRY(get_blob(store, key));
    if (!bytes) return std::optional<BlobContent>();
    content.bytes = std::move(*bytes);
  }
  return std::optional<BlobContent>(std::move(content));
}

base::Result<bool> check_blob(const ObjectStore& store, const Hash& key) {
  return blob_checked(key, store.stored_hash(ObjectKind::Blob, key));
}

std::vector<base::Result<bool>> check_blobs(const ObjectStore& store, std::span<const Hash> keys) {
  std::vector<base::Result<std::optional<Hash>>> stored = store.stored_blob_hashes(keys);
  // The loop pairs both lists by index, so a shorter answer would be read past its end.
  NORLE_CHECK_MSG(stored.size() == keys.size(), "a stored hash for each blob");
  std::vector<base::Result<bool>> checked;
  checked.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    checked.push_back(blob_checked(keys[i], std::move(stored[i])));
  }
  return checked;
}

base::Result<Hash> put_blob(const ObjectStore& store, std::string_view bytes) {
  const Hash key = protocol::hash_bytes(bytes);
  // put itself skips a blob that is held whole and replaces a damaged one.
  NORLE_TRY(store.put(ObjectKind::Blob, key, bytes));
  return key;
}

// A changeset whose id field disagrees with its content is refused before anything is written.
base::Status put_changeset(const ObjectStore& store, const Changeset& changeset) {
  const Hash id = changeset.compute_id();
  if (id != changeset.id) {
    return store_error({StoreError::Corrupt{ObjectKind::Changeset, changeset.id}});
  }
  std::string json;
  json::to_compact(changeset, json);
  return store.put(ObjectKind::Changeset, id, json);
}

base::Result<std::optional<Changeset>> get_changeset(const ObjectStore& store, const Hash& id) {
  std::optional<std::string> bytes = NORLE_TRY(store.get(ObjectKind::Changeset, id));
  if (!bytes) return std::optional<Changeset>();
  base::Result<Changeset> read = json::from_bytes<Changeset>(*bytes);
  if (!read.ok()) return store_error({StoreError::Decode{read.error().to_string()}});
  // The first test catches a valid changeset held under another key, the second one whose content
  // no longer fits its own id.
  if (read->id != id || !read->id_matches()) {
    return store_error({StoreError::Corrupt{ObjectKind::Changeset, id}});
  }
  return std::optional<Changeset>(std::move(*read));
}

}  // namespace norle::engine
