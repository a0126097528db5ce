// The shape hash of a segment: a hash of its text that stays the same when
// the symbol is renamed.
#pragma once

#include "norle/protocol/states/segment.h"
#include "norle/protocol/values/hash.h"

namespace norle::protocol {

// The plain hash of the segment's normalised text (for a container: the
// normalised text, one 0x00 byte, the normalised footer; children take no
// part) in which every whole-identifier occurrence of the symbol's short
// name (symbol_leaf_name) is replaced by the byte 0x01. An occurrence is
// whole when the characters around it are not identifier characters
// (letters and digits of any script, '_', '$'). A segment without an id, or
// with an empty short name, hashes its text unchanged. Never fails.
Hash shape_hash(const Segment& segment);

}  // namespace norle::protocol
