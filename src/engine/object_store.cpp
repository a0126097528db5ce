#include "norle/engine/object_store.h"

#include <utility>

#include "norle/json/json.h"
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

base::Result<std::optional<Hash>> ObjectStore::stored_hash(ObjectKind kind, const Hash& key) const {
  const std::optional<std::string> bytes = NORLE_TRY(get(kind, key));
  if (!bytes) return std::optional<Hash>();
  return std::optional<Hash>(protocol::hash_bytes(*bytes));
}

base::Result<bool> check_blob(const ObjectStore& store, const Hash& key) {
  const std::optional<Hash> stored = NORLE_TRY(store.stored_hash(ObjectKind::Blob, key));
  if (stored && *stored != key) return store_error({StoreError::Corrupt{ObjectKind::Blob, key}});
  return stored.has_value();
}

base::Result<Hash> put_blob(const ObjectStore& store, std::string_view bytes) {
  const Hash key = protocol::hash_bytes(bytes);
  // put itself skips a blob that is held whole and replaces a damaged one.
  NORLE_TRY(store.put(ObjectKind::Blob, key, bytes));
  return key;
}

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
  if (read->id != id || !read->id_matches()) {
    return store_error({StoreError::Corrupt{ObjectKind::Changeset, id}});
  }
  return std::optional<Changeset>(std::move(*read));
}

}  // namespace norle::engine
