// Requests for workstream states, files and stored objects, and the
// requests that carry blobs to the server (see request_workstreams.h for
// how a request is described).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/requests/request_enums.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::requests {

struct GetState {
  Hash head;  // the state's id

  friend bool operator==(const GetState&, const GetState&) = default;
};

template <std::same_as<GetState> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_state", "GetState", req("head", &R::head));
}

struct GetFile {
  Hash head;
  std::string path;

  friend bool operator==(const GetFile&, const GetFile&) = default;
};

template <std::same_as<GetFile> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_file", "GetFile", req("head", &R::head), req("path", &R::path));
}

struct GetObjects {
  ObjectKindName kind = ObjectKindName::Blob;
  std::vector<Hash> ids;  // in the caller's order, repeats kept

  friend bool operator==(const GetObjects&, const GetObjects&) = default;
};

template <std::same_as<GetObjects> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_objects", "GetObjects", req("kind", &R::kind), req("ids", &R::ids));
}

// Blobs to store, by hash; each value is the blob in standard Base64 (not
// decoded when read).
struct PutBlobs {
  std::map<Hash, std::string> blobs;

  friend bool operator==(const PutBlobs&, const PutBlobs&) = default;
};

template <std::same_as<PutBlobs> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("put_blobs", "PutBlobs", req("blobs", &R::blobs));
}

// Opens the upload of a large blob in pieces.
struct BlobUploadStart {
  Hash blob;
  std::uint64_t size = 0;  // in bytes

  friend bool operator==(const BlobUploadStart&, const BlobUploadStart&) = default;
};

template <std::same_as<BlobUploadStart> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_upload_start", "BlobUploadStart", req("blob", &R::blob),
                req("size", &R::size));
}

// One piece of a blob upload. Its bytes travel in a binary frame beside
// the request, never in JSON: read from JSON, `data` is empty.
struct BlobPiece {
  Hash blob;
  std::uint32_t index = 0;
  std::vector<std::uint8_t> data;

  friend bool operator==(const BlobPiece&, const BlobPiece&) = default;
};

template <std::same_as<BlobPiece> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_piece", "BlobPiece", req("blob", &R::blob), req("index", &R::index),
                not_in_json("data", &R::data));
}

struct BlobUploadFinish {
  Hash blob;

  friend bool operator==(const BlobUploadFinish&, const BlobUploadFinish&) = default;
};

template <std::same_as<BlobUploadFinish> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_upload_finish", "BlobUploadFinish", req("blob", &R::blob));
}

struct BlobSizes {
  std::vector<Hash> ids;

  friend bool operator==(const BlobSizes&, const BlobSizes&) = default;
};

template <std::same_as<BlobSizes> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_sizes", "BlobSizes", req("ids", &R::ids));
}

// The bytes [offset, offset + len) of a blob.
struct ReadBlob {
  Hash blob;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;

  friend bool operator==(const ReadBlob&, const ReadBlob&) = default;
};

template <std::same_as<ReadBlob> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("read_blob", "ReadBlob", req("blob", &R::blob), req("offset", &R::offset),
                req("len", &R::len));
}

// One page of a state's files: those after `after`, up to about
// `max_bytes`.
struct GetStatePage {
  Hash head;
  std::optional<std::string> after;
  std::optional<std::uint64_t> max_bytes;

  friend bool operator==(const GetStatePage&, const GetStatePage&) = default;
};

template <std::same_as<GetStatePage> R>
constexpr auto describe_request(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("get_state_page", "GetStatePage", req("head", &R::head), def("after", &R::after),
                def("max_bytes", &R::max_bytes));
}

}  // namespace norle::protocol::requests
