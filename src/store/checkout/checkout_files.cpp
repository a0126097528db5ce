/*
 * Examines and reads checkout files, turns their paths into keys, and converts Unix times to and
 * from 100-nanosecond ticks. stat() and open() first treat the path without following a final
 * link; only when it is a link do they go through resolve_link(), which compares the real target
 * with the canonical root stored by the constructor. read() builds on open(). key_of() works on
 * the text alone and does not touch the disk.
 */
#include "norle/store/checkout/checkout_files.h"

#include <errno.h>
#include <time.h>

#include <limits>

#include "norle/base/utf8.h"
#include "norle/platform/files.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kTicksPerSecond = 10000000;

// The slash makes the prefix end at a folder boundary, so root "/work/app" does not match
// "/work/app2/x". An empty root stays empty instead of becoming "/".
std::string with_trailing_slash(std::string text) {
  if (!text.empty() && text.back() != '/') text.push_back('/');
  return text;
}

// Whether `rel` can serve as a key as it is: no empty or "." parts.
bool clean_relative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.back() == '/') return false;
  if (rel == "." || rel.starts_with("./") || rel.ends_with("/.")) return false;
  return rel.find("//") == std::string_view::npos && rel.find("/./") == std::string_view::npos;
}

}  // namespace

FileStat file_stat_of(const platform::FileInfo& info) {
  return {info.size, file_time_from_unix(info.modified_seconds, info.modified_nanos)};
}

FileTime file_time_now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return file_time_from_unix(now.tv_sec, now.tv_nsec);
}

FileTime file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  // Computed in 128 bits because the seconds times ten million can pass 64 bits; the result is
  // then clamped to the range of FileTime. Nanoseconds are cut to whole ticks: 250 gives 2.
  const __int128 ticks =
      static_cast<__int128>(seconds) * kTicksPerSecond + nanoseconds / 100 + kUnixEpochFileTime;
  constexpr FileTime kMax = std::numeric_limits<FileTime>::max();
  constexpr FileTime kMin = std::numeric_limits<FileTime>::min();
  if (ticks > kMax) return kMax;
  if (ticks < kMin) return kMin;
  return static_cast<FileTime>(ticks);
}

// Times before the Unix epoch give 0. For 15000000 ticks after it, the result is 1 second plus
// 5000000 * 100, or 1500000000 nanoseconds.
unsigned __int128 unix_nanos_of(FileTime time) {
  if (time < kUnixEpochFileTime) return 0;
  const auto since = static_cast<std::uint64_t>(time - kUnixEpochFileTime);
  return static_cast<unsigned __int128>(since / kTicksPerSecond) * 1000000000u +
         (since % kTicksPerSecond) * 100u;
}

// Compares text only, so pass canonical paths. For dir "/a/b", n is 5: "/a/b/c" has a slash at
// index 4 and is within, "/a/bc" has not.
bool path_is_within(const fs::path& path, const fs::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  if (p == d) return true;
  const std::size_t n = d.ends_with('/') ? d.size() : d.size() + 1;
  return p.size() > n && p.starts_with(d) && p[n - 1] == '/';
}

CheckoutFiles::CheckoutFiles(fs::path root)
    : root_(std::move(root)), root_prefix_(with_trailing_slash(root_.native())) {
  // If the root cannot be resolved, canonical_root_ stays empty and resolve_link() refuses every
  // link; plain files still work.
  base::Result<fs::path> canonical = platform::files().canonical(root_);
  if (canonical.ok()) canonical_root_ = std::move(canonical).value();
}

std::string CheckoutFiles::key_of(std::string_view path) const {
  std::string_view rest = path;
  if (!root_prefix_.empty() && rest.starts_with(root_prefix_))
    rest.remove_prefix(root_prefix_.size());
  std::string key;
  // A path already in key form is copied as it is. Otherwise it is rebuilt from its parts:
  // "a//b/./c" becomes "a/b/c".
  if (clean_relative(rest)) {
    key.assign(rest);
  } else {
    for (const fs::path& part : fs::path(rest)) {
      const std::string& text = part.native();
      if (text.empty() || text == ".") continue;
      // A leading "/" is a part of its own, and this test keeps "/x" from becoming "//x".
      if (!key.empty() && key.back() != '/') key.push_back('/');
      key.append(text);
    }
  }
  if (!base::is_valid_utf8(key)) key = base::decode_utf8_lossy(key);
  return key;
}

base::Result<fs::path> CheckoutFiles::resolve_link(const std::string& path) const {
  base::Result<fs::path> target = platform::files().canonical(path);
  if (!target.ok()) return std::move(target).error();
  if (!canonical_root_ || !path_is_within(*target, *canonical_root_)) {
    return base::Error(path + " is a symbolic link that leads outside the checkout");
  }
  return target;
}

base::Result<FileStat> CheckoutFiles::stat(const std::string& path) const {
  platform::Files& files = platform::files();
  base::Result<platform::FileInfo> info = files.info(path, platform::Links::NoFollow);
  if (!info.ok()) return std::move(info).error();
  if (info->kind != platform::FileKind::Link) return file_stat_of(*info);
  const fs::path target = NORLE_TRY(resolve_link(path));
  info = files.info(target);
  if (!info.ok()) return std::move(info).error();
  return file_stat_of(*info);
}

base::Result<std::string> CheckoutFiles::read(const std::string& path) const {
  const std::unique_ptr<platform::File> file = NORLE_TRY(open(path));
  // The size comes from the open file rather than the path, so it belongs to the file being read
  // even if the path is replaced meanwhile.
  base::Result<platform::FileInfo> info = file->info();
  if (!info.ok()) return std::move(info).error();
  return file->read_rest(info->size);
}

base::Result<std::unique_ptr<platform::File>> CheckoutFiles::open(const std::string& path) const {
  // Not following a final link, so that only a link checked to stay
  // inside is followed.
  platform::Files& files = platform::files();
  base::Result<std::unique_ptr<platform::File>> opened =
      files.open(path, platform::OpenFor::ReadNoFollow);
  // ELOOP is how opening without following reports that the last part is a link.
  if (!opened.ok() && platform::error_code_of(opened.error()) == ELOOP) {
    const fs::path target = NORLE_TRY(resolve_link(path));
    // A canonical path has no links left, so one that turns up here since then is not followed.
    opened = files.open(target, platform::OpenFor::ReadNoFollow);
  }
  if (!opened.ok()) return std::move(opened).error();
  platform::File& file = **opened;
  base::Result<platform::FileInfo> info = file.info();
  if (!info.ok()) return std::move(info).error();
  if (info->kind != platform::FileKind::Regular) {
    return base::Error(path + " is not a regular file");
  }
  return std::move(opened).value();
}

}  // namespace norle::store
