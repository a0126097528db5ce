// The simplest replies: success, refusal, who the user is, what the server
// offers, user names, a file's content, stored blobs, blob bytes and read
// marks.
//
// Each reply is one alternative of NorleResponse (norle_response.h);
// `describe_response` gives its tag, its name and its fields in declaration
// order, which is the order of writing and of the array form.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"
#include "norle/protocol/wire/server_error.h"

namespace norle::protocol::responses {

struct Ok {
  friend bool operator==(const Ok&, const Ok&) = default;
};

constexpr auto describe_response(json::Tag<Ok>) { return json::schema::unit_alt<Ok>("ok", "Ok"); }

// The server refused or failed a request: the reply is the ServerError
// itself, with its own keys and write rules.
constexpr auto describe_response(json::Tag<ServerError>) {
  return json::schema::record_alt("error", "Error", json::description<ServerError>);
}

struct Whoami {
  std::string user;
  std::string repo;
  std::optional<std::string> via;  // how the server reached the identity

  friend bool operator==(const Whoami&, const Whoami&) = default;
};

template <std::same_as<Whoami> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("whoami", "Whoami", req("user", &R::user), req("repo", &R::repo),
                def("via", &R::via).omit_if_none());
}

struct Capabilities {
  std::vector<std::string> features;

  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

template <std::same_as<Capabilities> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("capabilities", "Capabilities", def("features", &R::features));
}

struct UserNames {
  std::map<std::string, std::string, std::less<>> users;  // display name by user id

  friend bool operator==(const UserNames&, const UserNames&) = default;
};

template <std::same_as<UserNames> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("user_names", "UserNames", req("users", &R::users));
}

struct File {
  std::string path;
  std::string content_base64;

  friend bool operator==(const File&, const File&) = default;
};

template <std::same_as<File> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("file", "File", req("path", &R::path), req("content_base64", &R::content_base64));
}

struct Stored {
  std::vector<Hash> ids;

  friend bool operator==(const Stored&, const Stored&) = default;
};

template <std::same_as<Stored> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("stored", "Stored", req("ids", &R::ids));
}

// A range of a blob. The bytes come in a binary frame beside the JSON: the
// JSON form has no keys, so read from JSON the data is empty.
struct BlobData {
  std::vector<std::uint8_t> data;

  friend bool operator==(const BlobData&, const BlobData&) = default;
};

template <std::same_as<BlobData> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_data", "BlobData", not_in_json("data", &R::data));
}

struct MessagesRead {
  std::uint64_t count = 0;

  friend bool operator==(const MessagesRead&, const MessagesRead&) = default;
};

template <std::same_as<MessagesRead> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("messages_read", "MessagesRead", req("count", &R::count));
}

}  // namespace norle::protocol::responses
