// The content-addressed object store: the one way the change engine keeps
// blobs, changesets and state objects, and the verifying operations over it.
//
// Every failure is a base::Error carrying a StoreError (find_store_error).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "norle/base/bytes.h"
#include "norle/base/error.h"
#include "norle/engine/store_error.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/values/hash.h"

namespace norle::engine {

// Safe to share between threads; implementations keep no state of their own
// beyond where the objects live.
class ObjectStore {
 public:
  virtual ~ObjectStore() = default;

  // Keeps `bytes` as the object of that kind and key; the caller guarantees
  // that the key names the bytes. Succeeds without writing when the object
  // is already held whole.
  virtual base::Status put(ObjectKind kind, const protocol::Hash& key,
                           std::string_view bytes) const = 0;
  // The object's bytes as stored (not compared with the key), or none when
  // the store lacks it.
  virtual base::Result<std::optional<std::string>> get(ObjectKind kind,
                                                       const protocol::Hash& key) const = 0;
  // Whether the object is present.
  virtual base::Result<bool> has(ObjectKind kind, const protocol::Hash& key) const = 0;
  // A code whose lowest bit set means the blob is present and need not be
  // read; any other code means it is to be read and verified with get_blob.
  virtual std::uint8_t blob_known_present(const protocol::Hash& key) const = 0;
  // The plain BLAKE3 of the object's bytes as stored, or none when the store
  // lacks it; fails as get() does. This one reads the object with get(); a
  // store may read it a piece at a time instead.
  virtual base::Result<std::optional<protocol::Hash>> stored_hash(ObjectKind kind,
                                                                  const protocol::Hash& key) const;
  // stored_hash of each of the blobs `keys`, in their order. This one asks
  // stored_hash of each on the work pool; a store may examine many at once
  // more cheaply.
  virtual std::vector<base::Result<std::optional<protocol::Hash>>> stored_blob_hashes(
      std::span<const protocol::Hash> keys) const;
  // Hands the object's bytes as stored to `take` in order, in pieces; false
  // when the store lacks it; fails as get() does. This one reads the object
  // with get(); a store may read it a piece at a time instead.
  virtual base::Result<bool> read_pieces(
      ObjectKind kind, const protocol::Hash& key,
      const std::function<void(std::string_view piece)>& take) const;
  // put() of the bytes `fill` hands to its sink in pieces, kept only once
  // they are known to hash (plain BLAKE3) to `key`: other bytes fail with
  // `Corrupt` {kind, key} and leave nothing under the key; a failure of
  // `fill` is returned as it is. An object already held whole is not
  // written again, and `fill` may then not be called. This one gathers the
  // bytes whole; a store may write them as they come instead.
  virtual base::Status put_from(
      ObjectKind kind, const protocol::Hash& key,
      const std::function<base::Status(const base::ByteSink& sink)>& fill) const;
};

// The blob's bytes once they are known to hash (plain BLAKE3) to `key`;
// none when absent; `Corrupt` {Blob, key} when they do not match.
base::Result<std::optional<std::string>> get_blob(const ObjectStore& store,
                                                  const protocol::Hash& key);

// What get_blob finds, without holding the bytes: false when the blob is
// absent, `Corrupt` {Blob, key} when its bytes do not hash to `key`.
base::Result<bool> check_blob(const ObjectStore& store, const protocol::Hash& key);
// check_blob of each of `keys`, in their order, the blobs examined together
// (stored_blob_hashes).
std::vector<base::Result<bool>> check_blobs(const ObjectStore& store,
                                            std::span<const protocol::Hash> keys);

// What get_blob finds, read a piece at a time and kept whole only when it is
// text (well-formed UTF-8): a blob that is not text is never held whole.
struct BlobContent {
  bool text = false;
  // The bytes of a text blob; empty otherwise.
  std::string bytes;
};
base::Result<std::optional<BlobContent>> get_blob_if_text(const ObjectStore& store,
                                                          const protocol::Hash& key);

// Stores `bytes` as a blob under their plain BLAKE3 hash and returns it. A
// blob already held whole is not written again; one whose stored bytes are
// damaged is replaced.
base::Result<protocol::Hash> put_blob(const ObjectStore& store, std::string_view bytes);

// Stores the changeset's compact JSON under its id. Fails with `Corrupt`
// {Changeset, id}, writing nothing, when the id is not the hash of its
// canonical bytes (a redacted changeset included).
base::Status put_changeset(const ObjectStore& store, const protocol::Changeset& changeset);

// The stored changeset of that id, none when absent. `Decode` when the bytes
// are no changeset; `Corrupt` {Changeset, id} unless the changeset read
// carries that id and its content matches it (Changeset::id_matches).
base::Result<std::optional<protocol::Changeset>> get_changeset(const ObjectStore& store,
                                                               const protocol::Hash& id);

}  // namespace norle::engine
