// Bringing blobs from the Norle server into the checkout's object store:
// large ones in pieces when the server offers "blob_pieces", the others
// inside get_objects replies, at most kFetchIdsPerRequest ids a request.
// Every blob is stored under the hash of its bytes, so a blob written
// before a failure stays valid and a retry asks only for what is missing.
//
// Runs on the caller's thread, one request at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "norle/base/error.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/server/server_connection.h"
#include "norle/store/objects/repo.h"

namespace norle::server {

inline constexpr std::size_t kFetchIdsPerRequest = 500;
// Blobs this large come by the piece download when the server offers it.
inline constexpr std::uint64_t kPieceDownloadBytes = 4194304;

// The blobs of the state's files (withheld ones left out) that the object
// store lacks, each once, ascending.
std::vector<protocol::Hash> blobs_missing_for_state(const store::Repo& repo,
                                                    const protocol::WorkstreamState& state);
// The blobs that the FileCreate operations name and the store lacks, each
// once, ascending.
std::vector<protocol::Hash> blobs_missing_for_ops(const store::Repo& repo,
                                                  std::span<const protocol::Operation> ops);

// Writes the blob of every id (each once) into the object store at
// `objects_dir`. With "blob_pieces", blob_sizes is asked first and each
// blob of kPieceDownloadBytes or more is downloaded in pieces before any
// get_objects; the rest are asked with get_objects, ids the server defers
// asked again first in the next request. Fails with "the Norle server is
// missing blob <id>" for an id the server lists as missing or answers not
// at all, "the Norle server sent none of the blobs asked for" when a reply
// defers ids without delivering any of those asked, "blob <id> from the
// Norle server does not match its hash" (the bytes are still stored under
// their own hash), the Base64, store, piece-download and request errors,
// and the unexpected-reply error.
base::Status download_blobs(ServerConnection& connection, const std::filesystem::path& objects_dir,
                            std::span<const protocol::Hash> ids);

}  // namespace norle::server
