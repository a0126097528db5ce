/*
 * Builds changesets and ties the id to the content. create moves the given fields in and then
 * hashes the canonical bytes; id_matches repeats that hash to test a stored record. Stored JSON
 * may have a current or a legacy layout: read_changeset_json picks the type, and
 * upgrade_legacy_changeset turns either one into a Changeset.
 */
#include "norle/protocol/states/changeset.h"

#include <utility>

#include "norle/json/json.h"
#include "norle/json/read_value.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::protocol {

Changeset Changeset::create(Fields fields) {
  Changeset c;
  c.change_id = fields.change_id;
  c.base_head = fields.base_head;
  c.author = std::move(fields.author);
  c.agent = std::move(fields.agent);
  c.intent = std::move(fields.intent);
  c.why = std::move(fields.why);
  c.created_at = fields.created_at;
  c.ops = std::move(fields.ops);
  // Must come after the assignments above: a hashed field set later would leave the id stale.
  c.id = c.compute_id();
  return c;
}

Hash Changeset::compute_id() const { return hash_bytes(canonical_bytes()); }

// A redacted record keeps its old id, so the recorded hash of its present content is accepted as
// well.
bool Changeset::id_matches() const {
  const Hash computed = compute_id();
  return computed == id || (redaction && redaction->hash == computed);
}

Changeset upgrade_legacy_changeset(StoredChangeset record) {
  // A current record passes through as it is, its id not recomputed.
  if (auto* current = std::get_if<Changeset>(&record)) return std::move(*current);
  auto& legacy = std::get<LegacyChangeset>(record);
  // The base head stays the all-zero hash: no head.
  return Changeset::create({
      .change_id = legacy.id,
      .author = std::move(legacy.author),
      .intent = std::move(legacy.intent),
      .created_at = legacy.created_at,
      .ops = std::move(legacy.ops),
  });
}

base::Result<StoredChangeset> read_changeset_json(std::string_view bytes) {
  json::Value value = NORLE_TRY(json::parse_value(bytes, json::Input::Bytes));
  // An array has no keys to look up, so it is read as the legacy type.
  if (value.kind() == json::Value::Kind::Object && value.as_object().find("change_id") != nullptr)
    return StoredChangeset(NORLE_TRY(json::from_value<Changeset>(std::move(value))));
  return StoredChangeset(NORLE_TRY(json::from_value<LegacyChangeset>(std::move(value))));
}

NORLE_JSON_DEFINE(Changeset);
NORLE_JSON_DEFINE(LegacyChangeset);

}  // namespace norle::protocol
