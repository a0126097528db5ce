// History actions about attestations and the purges of stored content
// (see action_stitches.h for how an action is described).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "norle/base/uuid.h"
#include "norle/json/codec.h"
#include "norle/json/describe.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"

namespace norle::protocol::actions {

// An attestation of kind `attestation_type` made for `head` by `key_id`.
struct AttestationAdded {
  Hash head;
  std::string attestation_type;
  std::string key_id;

  friend bool operator==(const AttestationAdded&, const AttestationAdded&) = default;
};

// The describe_action templates of this namespace all have the same signature, and the constraint
// on A is what tells them apart. Without it, they would be repeated definitions of one template.
// It also lets the body write &A::head for the struct's own members.
template <std::same_as<AttestationAdded> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // The first string is the tag in the JSON and must stay as it is: an entry whose tag matches no
  // alternative reads as actions::Unknown, and its fields are lost.
  return alt<A>("attestation_added", "AttestationAdded", req("head", &A::head),
                req("attestation_type", &A::attestation_type), req("key_id", &A::key_id));
}

// `types`: the attestation types the key may make.
struct AttestationKeyAdded {
  std::string key_id;
  std::vector<std::string> types;

  friend bool operator==(const AttestationKeyAdded&, const AttestationKeyAdded&) = default;
};

template <std::same_as<AttestationKeyAdded> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // "types" may be missing from the input, which leaves the list empty, while "key_id" must be
  // there.
  return alt<A>("attestation_key_added", "AttestationKeyAdded", req("key_id", &A::key_id),
                def("types", &A::types));
}

// Only the key is named. The types it was allowed to make stand in the AttestationKeyAdded entry
// with the same `key_id`.
struct AttestationKeyRevoked {
  std::string key_id;

  friend bool operator==(const AttestationKeyRevoked&, const AttestationKeyRevoked&) = default;
};

template <std::same_as<AttestationKeyRevoked> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("attestation_key_revoked", "AttestationKeyRevoked", req("key_id", &A::key_id));
}

// A purge of one blob, requested, carried out or cancelled; `purge` is its
// id, the one purged files and changesets are marked with.
struct BlobPurgeRequested {
  base::Uuid purge;
  Hash blob;

  friend bool operator==(const BlobPurgeRequested&, const BlobPurgeRequested&) = default;
};

template <std::same_as<BlobPurgeRequested> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("blob_purge_requested", "BlobPurgeRequested", req("purge", &A::purge),
                req("blob", &A::blob));
}

// The outcome of a purge repeats `blob` beside the id and adds who asked for it, so the entry can
// be read without looking up the request.
struct BlobPurged {
  base::Uuid purge;
  Hash blob;
  std::string requested_by;
  std::optional<Hash> manifest;

  friend bool operator==(const BlobPurged&, const BlobPurged&) = default;
};

template <std::same_as<BlobPurged> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // A purge without a manifest is written with no "manifest" key at all, and input without the key
  // reads back as none, so the two forms compare equal after a round trip.
  return alt<A>("blob_purged", "BlobPurged", req("purge", &A::purge), req("blob", &A::blob),
                req("requested_by", &A::requested_by),
                def("manifest", &A::manifest).omit_if_none());
}

// Has the same two fields as BlobPurgeRequested, so the tag alone tells a request from its
// cancellation in the JSON.
struct BlobPurgeCancelled {
  base::Uuid purge;
  Hash blob;

  friend bool operator==(const BlobPurgeCancelled&, const BlobPurgeCancelled&) = default;
};

template <std::same_as<BlobPurgeCancelled> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("blob_purge_cancelled", "BlobPurgeCancelled", req("purge", &A::purge),
                req("blob", &A::blob));
}

// A purge of content across files and changesets.
struct ContentPurgeRequested {
  // There is no `blob` here, since the purge is not tied to a single one. The id is what links the
  // request to its outcome.
  base::Uuid purge;

  friend bool operator==(const ContentPurgeRequested&, const ContentPurgeRequested&) = default;
};

template <std::same_as<ContentPurgeRequested> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("content_purge_requested", "ContentPurgeRequested", req("purge", &A::purge));
}

// `files` files and `changesets` changesets purged.
struct ContentPurged {
  // Unlike in BlobPurged, the manifest is not optional: an entry without one cannot be read as
  // this action.
  base::Uuid purge;
  std::string requested_by;
  Hash manifest;
  // The zeros only give a record built in code a definite value. Both counts are required when
  // reading, so a missing count is not taken as 0.
  std::uint64_t files = 0;
  std::uint64_t changesets = 0;

  friend bool operator==(const ContentPurged&, const ContentPurged&) = default;
};

template <std::same_as<ContentPurged> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  return alt<A>("content_purged", "ContentPurged", req("purge", &A::purge),
                req("requested_by", &A::requested_by), req("manifest", &A::manifest),
                req("files", &A::files), req("changesets", &A::changesets));
}

struct ContentPurgeCancelled {
  base::Uuid purge;

  friend bool operator==(const ContentPurgeCancelled&, const ContentPurgeCancelled&) = default;
};

template <std::same_as<ContentPurgeCancelled> A>
constexpr auto describe_action(json::Tag<A>) {
  using namespace json::schema;
  // The purge actions take the last six positions in Action, from blob_purge_requested at 29 to
  // this one at 34. A new action placed among them would shift the later positions, which may be
  // used as tags.
  return alt<A>("content_purge_cancelled", "ContentPurgeCancelled", req("purge", &A::purge));
}

}  // namespace norle::protocol::actions
