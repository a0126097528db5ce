// Examining and reading the files of a checkout, as the disk scan and the
// checkout's collection do.
//
// A symbolic link is followed only to a file inside the checkout: a link
// whose target lies outside it (or cannot be resolved) counts as absent, so
// no outside file's bytes are ever read into a draft. Only regular files
// are read; anything else (a FIFO, a device) counts as absent and is never
// opened in a way that could block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"
#include "norle/platform/files.h"

namespace norle::store {

// A last-write time: 100-nanosecond units since 1601-01-01 UTC.
using FileTime = std::int64_t;
// 1970-01-01 UTC as a FileTime.
inline constexpr FileTime kUnixEpochFileTime = 116444736000000000;

// The system clock's time now.
FileTime file_time_now();
// The FileTime of a Unix time, clamped to the FileTime range.
FileTime file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds);
// Nanoseconds since 1970-01-01 UTC; 0 for a time before it.
unsigned __int128 unix_nanos_of(FileTime time);

struct FileStat {
  std::uint64_t size = 0;
  FileTime last_write = 0;
};

// The size and last-write time of what the file layer examined.
FileStat file_stat_of(const platform::FileInfo& info);

class CheckoutFiles {
 public:
  // The checkout at `root`, made canonical once here; when that fails,
  // every symbolic link counts as leading outside.
  explicit CheckoutFiles(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // The repository key of a path below the root: the part after the root,
  // components joined with "/", ill-formed UTF-8 replaced by U+FFFD; a path
  // not below the root is taken whole.
  std::string key_of(std::string_view path) const;

  // Size and last-write time of the file at `path`, through a symbolic link
  // that stays inside the checkout.
  base::Result<FileStat> stat(const std::string& path) const;
  // The whole content of the regular file at `path`, through a symbolic
  // link that stays inside the checkout.
  base::Result<std::string> read(const std::string& path) const;
  // The regular file at `path` open for reading, as read() opens it.
  base::Result<std::unique_ptr<platform::File>> open(const std::string& path) const;

 private:
  // Where to read `path`: itself, or a link's canonical target inside the
  // checkout; an error when the link leads outside or dangles.
  base::Result<std::filesystem::path> resolve_link(const std::string& path) const;

  std::filesystem::path root_;
  std::string root_prefix_;  // root as text, with one trailing '/'
  std::optional<std::filesystem::path> canonical_root_;
};

// Whether `path` equals `dir` or lies below it, component by component.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace norle::store
