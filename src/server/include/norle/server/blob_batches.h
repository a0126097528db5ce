// Sending the blobs of a list of operations: large ones in pieces when the
// server takes pieces, small ones as base64 texts in put_blobs batches or
// handed back to ride inside the caller's own request.
//
// The remote backend's upload_missing_blobs and put_blobs are these, over
// its connection and its object store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "norle/base/error.h"
#include "norle/protocol/states/operation.h"
#include "norle/protocol/values/hash.h"
#include "norle/server/server_connection.h"
#include "norle/store/objects/fs_store.h"

namespace norle::server {

// Blob id → the blob's bytes in standard padded base64.
using BlobTexts = std::map<protocol::Hash, std::string>;

// Blobs this large go in pieces when the server supports "blob_pieces".
inline constexpr std::uint64_t kPieceUploadBytes = 4194304;
// One put_blobs batch carries at most this much base64 text (a single
// larger blob goes alone) and at most kBatchBlobs blobs.
inline constexpr std::uint64_t kBatchTextBytes = 4194304;
inline constexpr std::size_t kBatchBlobs = 200;

// Sends `texts` with put_blobs, within 140 s and 10 s more for every whole
// MiB of their text. Fails with the server's error, or with "unexpected
// reply from the Norle server: <reply>" for any reply but "stored".
base::Status put_blobs(ServerConnection& connection, BlobTexts texts);

// Sends the blob of every FileCreate among `ops` that names one, in
// ascending id order. With "blob_pieces", a blob whose object file holds
// kPieceUploadBytes or more goes up with large_blobs::upload; the others
// become base64 texts in batches. When no batch had to be sent the texts
// come back for the caller's own request; otherwise every batch is sent and
// the result is empty. Fails with "blob <short id> missing locally" for a
// small blob the store lacks, and with the store's, the upload's or
// put_blobs's error.
base::Result<BlobTexts> upload_missing_blobs(ServerConnection& connection,
                                             const store::FsStore& store,
                                             std::span<const protocol::Operation> ops);

}  // namespace norle::server
