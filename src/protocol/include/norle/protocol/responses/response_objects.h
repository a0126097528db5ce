// Replies about objects and blobs, and about the draft carried between the
// user's devices (see response_basic.h for how a reply is described).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/time.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/changeset.h"
#include "norle/protocol/states/edits.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::responses {

// The objects asked for: blobs as standard Base64 text by id, changesets,
// and the ids the server lacks or left for a later request.
struct Objects {
  std::map<Hash, std::string> blobs;
  std::vector<Changeset> changesets;
  std::vector<Hash> missing;
  std::vector<Hash> deferred;

  friend bool operator==(const Objects&, const Objects&) = default;
};

template <std::same_as<Objects> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("objects", "Objects", def("blobs", &R::blobs), def("changesets", &R::changesets),
                def("missing", &R::missing), def("deferred", &R::deferred).omit_if_empty());
}

// A large blob's upload begun: the piece size the server asks for and the
// pieces it already holds.
struct BlobUpload {
  Hash blob;
  std::uint64_t size = 0;
  std::uint64_t piece_bytes = 0;
  std::vector<std::uint32_t> have;
  bool stored = false;  // the server holds the whole blob already

  friend bool operator==(const BlobUpload&, const BlobUpload&) = default;
};

template <std::same_as<BlobUpload> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_upload", "BlobUpload", req("blob", &R::blob), req("size", &R::size),
                req("piece_bytes", &R::piece_bytes), req("have", &R::have),
                req("stored", &R::stored));
}

struct BlobPieceStored {
  Hash blob;
  std::uint32_t index = 0;

  friend bool operator==(const BlobPieceStored&, const BlobPieceStored&) = default;
};

template <std::same_as<BlobPieceStored> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_piece_stored", "BlobPieceStored", req("blob", &R::blob),
                req("index", &R::index));
}

struct BlobSizes {
  std::map<Hash, std::uint64_t> sizes;  // of the blobs the server holds
  std::vector<Hash> missing;

  friend bool operator==(const BlobSizes&, const BlobSizes&) = default;
};

template <std::same_as<BlobSizes> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("blob_sizes", "BlobSizes", req("sizes", &R::sizes), def("missing", &R::missing));
}

// The carried draft was saved as revision `rev`.
struct DraftSaved {
  std::string workstream;
  std::uint64_t rev = 0;

  friend bool operator==(const DraftSaved&, const DraftSaved&) = default;
};

template <std::same_as<DraftSaved> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("draft_saved", "DraftSaved", req("workstream", &R::workstream),
                req("rev", &R::rev));
}

// The save was refused: the server holds a newer revision, saved by
// `device` at `updated_at`.
struct DraftStale {
  std::string workstream;
  std::uint64_t rev = 0;
  std::optional<std::string> device;
  std::optional<base::Timestamp> updated_at;

  friend bool operator==(const DraftStale&, const DraftStale&) = default;
};

template <std::same_as<DraftStale> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("draft_stale", "DraftStale", req("workstream", &R::workstream), req("rev", &R::rev),
                def("device", &R::device).omit_if_none(),
                def("updated_at", &R::updated_at).omit_if_none());
}

// The draft the server carries for a workstream, if any. "draft" may be
// left out of the object form, never out of the array form.
struct CarriedDraft {
  std::string workstream;
  std::uint64_t rev = 0;
  std::optional<protocol::CarriedDraft> draft;

  friend bool operator==(const CarriedDraft&, const CarriedDraft&) = default;
};

template <std::same_as<CarriedDraft> R>
constexpr auto describe_response(json::Tag<R>) {
  using namespace json::schema;
  return alt<R>("carried_draft", "CarriedDraft", req("workstream", &R::workstream),
                req("rev", &R::rev), opt("draft", &R::draft));
}

}  // namespace norle::protocol::responses
