/*
 * Appends a request envelope to the caller's buffer as compact JSON. Without allowed secrets the
 * message is written directly; with them it first becomes a value tree, so that "allowSecret" can
 * be set inside the request object before the tree is written.
 */
#include "norle/protocol/wire/norle_client_message.h"

#include "norle/json/json.h"

namespace norle::protocol {

NORLE_JSON_DEFINE(NorleClientMessage);

void write_request_envelope(const NorleClientMessage& message,
                            std::span<const std::string> allowed_secrets, std::string& out) {
  if (allowed_secrets.empty()) {
    json::to_compact(message, out);
    return;
  }
  json::Value tree = json::to_value(message);
  json::Value* body = tree.as_object().find("Norle");
  NORLE_CHECK(body != nullptr);
  json::Value* request = body->as_object().find("request");
  NORLE_CHECK(request != nullptr);
  json::Array secrets;
  secrets.reserve(allowed_secrets.size());
  for (const std::string& s : allowed_secrets) secrets.push_back(json::Value(s));
  request->as_object().insert_or_assign("allowSecret", json::Value(std::move(secrets)));
  json::write_compact(tree, out);
}

}  // namespace norle::protocol
