/*
 * Converts between Unix times and 100-nanosecond file times, turns paths into repository keys, and
 * stats and reads the files of a checkout. The constructor resolves the root once, and stat and
 * read send each final symbolic link through resolve_link, which compares its target with that
 * resolved root. Failures come back as errors that carry the path or the system's error code.
 */
#include "norle/store/checkout_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <system_error>

#include "norle/base/read_file.h"
#include "norle/base/utf8.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;

// One tick is 100 nanoseconds.
constexpr std::int64_t kTicksPerSecond = 10000000;

FileStat stat_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size),
          file_time_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

// An empty text stays empty, which key_of takes to mean that there is no prefix to strip.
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

// Opens without following a final link and without blocking on a FIFO.
int open_for_reading(const char* path) {
  // On a final link this fails with ELOOP, which read takes as its cue to resolve the link.
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
}

}  // namespace

FileTime file_time_now() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return file_time_from_unix(now.tv_sec, now.tv_nsec);
}

FileTime file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  // The sum is made in 128 bits so that large seconds cannot overflow before the clamping below.
  // Nanoseconds are cut to whole ticks: 1 s and 250 ns give 10000002 ticks after the Unix epoch.
  const __int128 ticks =
      static_cast<__int128>(seconds) * kTicksPerSecond + nanoseconds / 100 + kUnixEpochFileTime;
  constexpr FileTime kMax = std::numeric_limits<FileTime>::max();
  constexpr FileTime kMin = std::numeric_limits<FileTime>::min();
  if (ticks > kMax) return kMax;
  if (ticks < kMin) return kMin;
  return static_cast<FileTime>(ticks);
}

// Times before 1970 become 0. The 10000002 ticks of the example above come back as 1000000200 ns,
// the part below one tick being lost.
unsigned __int128 unix_nanos_of(FileTime time) {
  if (time < kUnixEpochFileTime) return 0;
  const auto since = static_cast<std::uint64_t>(time - kUnixEpochFileTime);
  return static_cast<unsigned __int128>(since / kTicksPerSecond) * 1000000000u +
         (since % kTicksPerSecond) * 100u;
}

// Compares text only, so both paths should already be canonical. With dir "/a", n is 3: "/a/b"
// passes because its third character is a slash, and "/ab/c" does not.
bool path_is_within(const fs::path& path, const fs::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  if (p == d) return true;
  const std::size_t n = d.ends_with('/') ? d.size() : d.size() + 1;
  return p.size() > n && p.starts_with(d) && p[n - 1] == '/';
}

CheckoutFiles::CheckoutFiles(fs::path root)
    : root_(std::move(root)), root_prefix_(with_trailing_slash(root_.native())) {
  std::error_code error;
  fs::path canonical = fs::canonical(root_, error);
  // If the root cannot be resolved this stays empty, and resolve_link then refuses every link.
  if (!error) canonical_root_ = std::move(canonical);
}

std::string CheckoutFiles::key_of(std::string_view path) const {
  std::string_view rest = path;
  if (!root_prefix_.empty() && rest.starts_with(root_prefix_))
    rest.remove_prefix(root_prefix_.size());
  std::string key;
  if (clean_relative(rest)) {
    key.assign(rest);
  } else {
    // Rebuilds the path from its parts, so "./src//a.rs" becomes "src/a.rs". A ".." part is kept
    // as it is.
    for (const fs::path& part : fs::path(rest)) {
      const std::string& text = part.native();
      if (text.empty() || text == ".") continue;
      // An absolute path outside the root starts with the part "/", which needs no second slash
      // after it.
      if (!key.empty() && key.back() != '/') key.push_back('/');
      key.append(text);
    }
  }
  if (!base::is_valid_utf8(key)) key = base::decode_utf8_lossy(key);
  return key;
}

// Also fails for a link whose target does not exist, since canonical needs every part to be there.
base::Result<fs::path> CheckoutFiles::resolve_link(const std::string& path) const {
  std::error_code error;
  fs::path target = fs::canonical(path, error);
  if (error) {
    return base::errno_error(error.value(), "resolving the symbolic link " + path);
  }
  if (!canonical_root_ || !path_is_within(target, *canonical_root_)) {
    return base::Error(path + " is a symbolic link that leads outside the checkout");
  }
  return target;
}

base::Result<FileStat> CheckoutFiles::stat(const std::string& path) const {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return base::errno_error(errno, path);
  if (!S_ISLNK(st.st_mode)) return stat_of(st);
  const fs::path target = NORLE_TRY(resolve_link(path));
  if (::stat(target.c_str(), &st) != 0) return base::errno_error(errno, target.string());
  return stat_of(st);
}

base::Result<std::string> CheckoutFiles::read(const std::string& path) const {
  int fd = open_for_reading(path.c_str());
  if (fd < 0 && errno == ELOOP) {
    const fs::path target = NORLE_TRY(resolve_link(path));
    fd = open_for_reading(target.c_str());
  }
  if (fd < 0) return base::errno_error(errno, "opening " + path);
  struct stat st;
  // Stands when neither branch below replaces it, as for a folder or a FIFO, which can be opened
  // too. The branches set the result instead of returning, so that the descriptor is closed on
  // every way out.
  base::Result<std::string> bytes = base::Error(path + " is not a regular file");
  // Asks the open descriptor and not the path, so the type and size belong to the very file that
  // is read.
  if (::fstat(fd, &st) != 0) {
    bytes = base::errno_error(errno, path);
  } else if (S_ISREG(st.st_mode)) {
    std::string content(static_cast<std::size_t>(st.st_size), '\0');
    base::Status read = base::read_to_end(fd, content, path);
    bytes = read.ok() ? base::Result<std::string>(std::move(content)) : std::move(read).error();
  }
  ::close(fd);
  return bytes;
}

}  // namespace norle::store
