// The canonical bytes of a changeset, over which its id is hashed.
#include <iterator>
#include <utility>

#include "norle/json/json.h"
#include "norle/protocol/states/changeset.h"

namespace norle::protocol {

namespace {

// The operations' written form with "seen_hash" removed from each
// operation's fields (only at that depth).
json::Value canonical_ops(const std::vector<Operation>& ops) {
  json::Value tree = json::to_value(ops);
  for (json::Value& op : tree.as_array()) {
    if (op.kind() != json::Value::Kind::Object) continue;
    for (json::Member& variant : op.as_object())
      if (variant.value.kind() == json::Value::Kind::Object)
        variant.value.as_object().erase("seen_hash");
  }
  return tree;
}

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

}  // namespace

std::string Changeset::canonical_bytes() const {
  json::Member members[] = {
      {"agent", agent ? json::to_value(*agent) : json::Value()},
      {"author", json::Value(author)},
      {"base_head", json::Value(base_head.to_hex())},
      {"created_at", json::Value(created_at.to_rfc3339())},
      {"intent", json::Value(intent)},
      {"ops", canonical_ops(ops)},
      {"why", optional_text(why)},
  };
  const json::Value object(json::Object::from_members(std::make_move_iterator(std::begin(members)),
                                                      std::make_move_iterator(std::end(members))));
  std::string out(kChangesetIdPrefix);
  json::write_canonical(object, out);
  return out;
}

}  // namespace norle::protocol
