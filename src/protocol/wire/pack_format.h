// Constants of the pack format shared by the pack writer and reader.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "norle/json/describe.h"
#include "norle/protocol/states/file_state.h"
#include "norle/protocol/states/file_state_json.h"
#include "norle/protocol/states/segment_json.h"
#include "norle/protocol/states/symbol_id_json.h"

namespace norle::protocol::pack_format {

inline constexpr std::string_view kMagic = "NLP";
inline constexpr char kFileKind = 'F';
inline constexpr char kManifestKind = 'M';
inline constexpr char kStateKind = 'S';

// Magic, kind byte and the u16 name count.
inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kChecksumSize = 32;
inline constexpr std::size_t kMinPackSize = kHeaderSize + kChecksumSize;

// File-state flags.
inline constexpr unsigned kFileHasBlob = 1u << 0;
inline constexpr unsigned kFileHasWithheld = 1u << 1;
inline constexpr unsigned kFileFlagsMask = kFileHasBlob | kFileHasWithheld;

// Segment flags.
inline constexpr unsigned kSegmentHasId = 1u << 0;
inline constexpr unsigned kSegmentIdFileDiffers = 1u << 1;
inline constexpr unsigned kSegmentHasSigHash = 1u << 2;
inline constexpr unsigned kSegmentHasFooter = 1u << 3;

// The values of each enumeration, 0 to count - 1, as their descriptions
// list them.
template <class E>
inline constexpr std::size_t kValueCount =
    std::remove_cvref_t<decltype(json::description<E>)>::count;
inline constexpr std::size_t kSymbolKindCount = kValueCount<SymbolKind>;
inline constexpr std::size_t kSegmentKindCount = kValueCount<SegmentKind>;
inline constexpr std::size_t kFileStatusCount = kValueCount<FileStatus>;

}  // namespace norle::protocol::pack_format
