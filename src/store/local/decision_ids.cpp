/*
 * Finds an id for a new decision: the shortest one derived from the seed that has no file yet, or
 * else one with a random part.
 */
#include "norle/store/local/decision_ids.h"

#include <cstdint>
#include <span>

#include "norle/base/uuid.h"
#include "norle/decisions/decision_record.h"
#include "norle/platform/files.h"

namespace norle::store {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string next_decision_id(const std::filesystem::path& root, std::string_view seed) {
  // The id is not reserved: until the caller writes the file, the same seed gives it again.
  for (const std::size_t n : {4, 6, 8, 12, 16}) {
    std::string id = decisions::decision_id_for(bytes_of(seed), n);
    if (!platform::path_exists(root / *decisions::decision_path(id))) return id;
  }
  std::string fresh(seed);
  fresh += '/';
  fresh += base::Uuid::new_v4().to_string();
  return decisions::decision_id_for(bytes_of(fresh), 16);
}

}  // namespace norle::store
