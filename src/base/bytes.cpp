/*
 * Holds the bounds-checked raw read of a byte reader and the wording of its error for too little
 * data.
 */
#include "norle/base/bytes.h"

namespace norle::base {

Result<std::string_view> ByteReader::read_raw(std::size_t count) {
  // Checked before pos_ moves, so a failed read leaves the position unchanged.
  if (remaining() < count) return truncated(count);
  std::string_view out = data_.substr(pos_, count);
  pos_ += count;
  return out;
}

Error ByteReader::truncated(std::uint64_t needed, std::size_t at) const {
  return Error("unexpected end of data: needed " + std::to_string(needed) + " bytes at offset " +
               std::to_string(at) + ", " + std::to_string(data_.size() - at) + " left");
}

}  // namespace norle::base
