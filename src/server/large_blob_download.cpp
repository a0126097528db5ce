#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>
#include <system_error>
#include <utility>

#include "norle/platform/unique_fd.h"
#include "norle/platform/write_all.h"
#include "norle/protocol/content_hash.h"
#include "norle/server/large_blobs.h"
#include "transfer_attempts.h"

namespace norle::server::large_blobs {
namespace {

namespace rq = protocol::requests;
namespace rs = protocol::responses;

constexpr std::size_t kHashChunk = 1048576;

base::Error os_error(int err, const std::string& what, const std::filesystem::path& path) {
  return base::errno_error(err, what + " " + path.string());
}

// The plain hash of the file's bytes, read in kHashChunk pieces.
base::Result<protocol::Hash> hash_file(const std::filesystem::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return os_error(errno, "reading", path);
  protocol::ContentHasher hasher;
  std::string chunk(kHashChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno, "reading", path);
    if (n == 0) break;
    hasher.update(chunk.data(), static_cast<std::size_t>(n));
  }
  return hasher.finish();
}

base::Status sync_folder(const std::filesystem::path& folder) {
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return os_error(errno, "syncing", folder);
  return {};
}

struct Range {
  std::uint64_t len = 0;
  PendingReply reply;
};

class Download {
 public:
  Download(ServerConnection& connection, const protocol::Hash& blob, std::uint64_t size,
           const std::filesystem::path& target)
      : connection_(connection),
        blob_(blob),
        size_(size),
        target_(target),
        part_(part_file_path(target)) {}

  base::Status attempt() {
    const std::filesystem::path folder = target_.parent_path();
    if (folder.empty()) return base::Error("no folder for " + target_.string());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return os_error(ec.value(), "creating", folder);

    platform::UniqueFd fd(::open(part_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return os_error(errno, "opening", part_);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return os_error(errno, "reading", part_);
    std::uint64_t offset = static_cast<std::uint64_t>(info.st_size);
    if (offset > size_) {
      if (::ftruncate(fd.get(), 0) != 0) return os_error(errno, "truncating", part_);
      offset = 0;
    }
    NORLE_TRY(fetch_ranges(fd.get(), offset));
    if (::fsync(fd.get()) != 0) return os_error(errno, "writing", part_);
    fd.reset();
    return take_name();
  }

 private:
  base::Status fetch_ranges(int fd, std::uint64_t offset) {
    Progress progress("Downloading", blob_, size_, offset);
    const std::size_t limit = pieces_in_flight();
    std::deque<Range> in_flight;
    while (offset < size_ || !in_flight.empty()) {
      while (offset < size_ && in_flight.size() < limit) {
        const std::uint64_t len = std::min(size_ - offset, kRangeBytes);
        PendingReply reply =
            NORLE_TRY(connection_.send(protocol::NorleRequest{rq::ReadBlob{blob_, offset, len}}));
        in_flight.push_back(Range{len, std::move(reply)});
        offset += len;
      }
      Range range = std::move(in_flight.front());
      in_flight.pop_front();
      protocol::NorleResponse got =
          NORLE_TRY(std::move(range.reply).wait(connection_.settings().server_url, kPieceTimeout));
      auto* data = std::get_if<rs::BlobData>(&got.v);
      if (data == nullptr) return unexpected_transfer_reply(got);
      if (data->data.size() != range.len) {
        return base::Error("the Norle server sent " + std::to_string(data->data.size()) +
                           " bytes of blob " + short_blob_id(blob_) + ", not " +
                           std::to_string(range.len));
      }
      const std::string_view bytes(reinterpret_cast<const char*>(data->data.data()),
                                   data->data.size());
      if (base::Status written = platform::write_all(fd, bytes); !written) {
        return std::move(written).error().context("writing " + part_.string());
      }
      progress.advance(range.len);
    }
    return {};
  }

  // The part file under the target's name when it is the blob.
  base::Status take_name() {
    const protocol::Hash got = NORLE_TRY(hash_file(part_));
    if (got != blob_) {
      std::error_code ignored;
      std::filesystem::remove(part_, ignored);
      return base::Error("blob " + short_blob_id(blob_) +
                         " from the Norle server does not match its hash");
    }
    if (::rename(part_.c_str(), target_.c_str()) != 0) return os_error(errno, "saving", target_);
    return sync_folder(target_.parent_path());
  }

  ServerConnection& connection_;
  const protocol::Hash& blob_;
  const std::uint64_t size_;
  const std::filesystem::path& target_;
  const std::filesystem::path part_;
};

}  // namespace

std::filesystem::path part_file_path(const std::filesystem::path& target) {
  std::filesystem::path part = target;
  part.replace_extension("part");
  return part;
}

base::Status download(ServerConnection& connection, const protocol::Hash& blob, std::uint64_t size,
                      const std::filesystem::path& target, const Pause& pause) {
  Download download(connection, blob, size, target);
  return run_attempts("downloading blob " + short_blob_id(blob), pause,
                      [&] { return download.attempt(); });
}

}  // namespace norle::server::large_blobs
