// The state id, shared by workstream states and state manifests.
#include <cstdint>
#include <cstring>

#include "norle/protocol/states/state_manifest.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"

namespace norle::protocol {
namespace {

constexpr std::string_view kStateTag = "norle/workstream-state/v1";

// Frames items as hash_write_prefixed does, but collects the framed bytes of
// many entries and feeds them to the hasher in large pieces: BLAKE3 takes
// long inputs about twice as fast as many short ones.
class FramedBuffer {
 public:
  explicit FramedBuffer(ContentHasher& hasher) : hasher_(hasher) {}

  void item(const void* data, std::size_t size) {
    if (used_ + 8 + size > sizeof buffer_) {
      flush();
      if (8 + size > sizeof buffer_) {
        hash_write_prefixed(hasher_, std::string_view(static_cast<const char*>(data), size));
        return;
      }
    }
    for (int i = 0; i < 8; ++i) {
      buffer_[used_++] = static_cast<unsigned char>(std::uint64_t{size} >> (8 * i));
    }
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
  }

  // Feeds what is collected; call it before the hasher is finished.
  void flush() {
    hasher_.update(buffer_, used_);
    used_ = 0;
  }

 private:
  ContentHasher& hasher_;
  unsigned char buffer_[16384];
  std::size_t used_ = 0;
};

// `file_hash(value)` gives the hash of one map value.
template <typename Files, typename FileHash>
Hash state_id(const Files& files, FileHash file_hash) {
  ContentHasher hasher = tagged_hasher(kStateTag);
  hash_write_prefixed(hasher, static_cast<std::uint64_t>(files.size()));
  FramedBuffer framed(hasher);
  for (const auto& [key, file] : files) {
    framed.item(key.data(), key.size());
    Hash hash = file_hash(file);
    framed.item(hash.bytes.data(), Hash::kSize);
  }
  framed.flush();
  return hash_finish(hasher);
}

}  // namespace

Hash WorkstreamState::compute_id(const StateFiles& files) {
  return state_id(
      files, [](const std::shared_ptr<const FileState>& file) { return file_hash_cached(file); });
}

Hash StateManifest::compute_id(const ManifestFiles& files) {
  return state_id(files, [](const Hash& hash) { return hash; });
}

}  // namespace norle::protocol
