// The disk index, ".norle/cache/disk-index.json": what the checkout's files
// held when they were last hashed, the hash of the bytes each stored file
// state renders to, and which workstream and head each file on disk was
// rendered from, with the symbols the user holds on disk.
//
// It makes a scan cheap: a file whose size and last-write time match its
// entry is not read, and a base file whose rendered hash is known is not
// rendered. The index never vouches for a file written within 2 seconds
// before a scan starts (or later): such a file is read on every scan.
//
// A DiskIndex is plain data owned by one operation: load it, scan and
// change it, then save it (an operation that only reads never saves).
// Saving writes only when something changed. Callers that save hold the
// repository lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "norle/base/error.h"
#include "norle/base/time.h"
#include "norle/engine/object_store.h"
#include "norle/json/describe.h"
#include "norle/protocol/states/workstream_state.h"
#include "norle/protocol/values/hash.h"
#include "norle/protocol/values/hash_json.h"
#include "norle/store/checkout/checkout_files.h"

namespace norle::store {

class Repo;

// What a file held when it was last hashed.
struct Entry {
  // The length of the bytes hashed.
  std::uint64_t size = 0;
  // The last-write time in nanoseconds since 1970-01-01 UTC (0 before it).
  unsigned __int128 mtime_ns = 0;
  // The plain BLAKE3 hash of the bytes.
  protocol::Hash hash;

  friend bool operator==(const Entry&, const Entry&) = default;
};

constexpr auto describe(json::Tag<Entry>) {
  using namespace json::schema;
  return record<Entry>("Entry", req("size", &Entry::size),
                       req<json::AsU128>("mtime_ns", &Entry::mtime_ns), req("hash", &Entry::hash));
}
NORLE_JSON_DECLARE(Entry);

// A symbol whose text on disk the user keeps although the workstream moved
// on, with the version it was held against.
struct HeldSymbol {
  // The content and body hashes of that version (for the whole file, the
  // file state's hash in both); none when that version lacks the symbol.
  std::optional<protocol::Hash> whole;
  std::optional<protocol::Hash> body;
  // Who made that version; kept as read, never set here.
  std::optional<std::string> by;
  // When the hold was recorded.
  base::Timestamp since;

  friend bool operator==(const HeldSymbol&, const HeldSymbol&) = default;
};

template <std::same_as<HeldSymbol> H>
constexpr auto describe(json::Tag<H>) {
  using namespace json::schema;
  return record<H>("HeldSymbol", opt("whole", &H::whole), opt("body", &H::body),
                   opt("by", &H::by).omit_if_none(), req("since", &H::since));
}
NORLE_JSON_DECLARE(HeldSymbol);

// Qualified path ("<file>" for the whole file) to its hold.
using HeldSymbols = std::map<std::string, HeldSymbol, std::less<>>;

// Where the file on disk was last rendered from.
struct RenderedFrom {
  std::string workstream;
  protocol::Hash head;
  HeldSymbols held;

  friend bool operator==(const RenderedFrom&, const RenderedFrom&) = default;
};

template <std::same_as<RenderedFrom> R>
constexpr auto describe(json::Tag<R>) {
  using namespace json::schema;
  return record<R>("RenderedFrom", req("workstream", &R::workstream), req("head", &R::head),
                   def("held", &R::held).omit_if_empty());
}
NORLE_JSON_DECLARE(RenderedFrom);

// The file's JSON form: compact, members in this order, every one optional
// when read; maps are written in key order. The two large maps are hash
// maps: a scan looks up every file in both.
struct Stored {
  // Repository path to its entry.
  std::unordered_map<std::string, Entry> files;
  // File-state hash to the plain hash of the bytes it renders to.
  std::unordered_map<protocol::Hash, protocol::Hash> rendered;
  // Repository path to where its file was rendered from.
  std::map<std::string, RenderedFrom, std::less<>> rendered_from;

  friend bool operator==(const Stored&, const Stored&) = default;
};

template <std::same_as<Stored> S>
constexpr auto describe(json::Tag<S>) {
  using namespace json::schema;
  return record<S>("Stored", def("files", &S::files), def("rendered", &S::rendered),
                   def("rendered_from", &S::rendered_from).omit_if_empty());
}
NORLE_JSON_DECLARE(Stored);

// One hold as held_files_of lists it.
struct HeldSymbolAt {
  std::string path;
  std::string qualified_path;
  HeldSymbol held;

  friend bool operator==(const HeldSymbolAt&, const HeldSymbolAt&) = default;
};

class DiskIndex {
 public:
  // An empty index that saves to `path`.
  explicit DiskIndex(std::filesystem::path path) : path_(std::move(path)) {}
  DiskIndex(std::filesystem::path path, Stored stored)
      : path_(std::move(path)), stored_(std::move(stored)) {}
  DiskIndex(const DiskIndex&) = default;
  DiskIndex(DiskIndex&&) noexcept = default;
  DiskIndex& operator=(const DiskIndex&) = default;
  DiskIndex& operator=(DiskIndex&&) noexcept = default;
  // An index that still reads as its file was loaded or saved is kept for
  // the process's next load of the same bytes.
  ~DiskIndex();

  const std::filesystem::path& path() const { return path_; }
  const Stored& stored() const { return stored_; }
  // Whether the maps changed since loading or the last save.
  bool dirty() const { return dirty_; }

  // The record of `path`, or null.
  const RenderedFrom* rendered_from_of(std::string_view path) const;
  // Notes the plain hash of the bytes a file state renders to, as a scan
  // against a state holding it would.
  void note_rendered(const protocol::Hash& file_state, const protocol::Hash& rendered);
  // Records {workstream, head}; the holds stay when the workstream is the
  // same, and go otherwise.
  void set_rendered_from(std::string_view path, std::string_view workstream,
                         const protocol::Hash& head);
  // Records {workstream, head} without holds unless the path has a record.
  void ensure_rendered_from(std::string_view path, std::string_view workstream,
                            const protocol::Hash& head);
  // Adds the hold when the path has a record and does not hold the symbol
  // yet: a hold keeps its first values.
  void hold_symbol(std::string_view path, std::string_view qualified_path, HeldSymbol held);
  // Releases one hold, or every hold of the path when `qualified_path` is
  // none.
  void release_held_symbols(std::string_view path, std::optional<std::string_view> qualified_path);
  // Every hold of the records of that workstream, by path and then by
  // qualified path.
  std::vector<HeldSymbolAt> held_files_of(std::string_view workstream) const;

 private:
  friend class DiskScanner;
  friend DiskIndex load_disk_index(const Repo& repo);
  friend base::Status save_disk_index(DiskIndex& index);

  std::filesystem::path path_;
  Stored stored_;
  bool dirty_ = false;
  // The bytes of the file that `stored_` reads as unless dirty; none when
  // it was not loaded from a file or saved.
  std::shared_ptr<const std::string> file_bytes_;
};

// ".norle/cache/disk-index.json" of the repository. A missing, unreadable
// or malformed file gives an empty index; nothing is reported. The bytes
// of the file are read every time; when they are those of the index this
// process last loaded or saved, that index is taken rather than parsed.
DiskIndex load_disk_index(const Repo& repo);
// Writes the index's compact JSON atomically when it is dirty and differs
// from the file as it was loaded or last saved, then clears the flag; a
// failure keeps it and leaves the old file whole. Saving an index that was
// not changed, or whose changes were undone, writes nothing.
base::Status save_disk_index(DiskIndex& index);

// A binary file (not UTF-8) on disk, known by what it held when the scan
// hashed it rather than by its bytes.
struct DiskBlob {
  // The path the scan listed, below the checkout root.
  std::string path;
  std::uint64_t size = 0;
  FileTime last_write = 0;
  // The plain BLAKE3 of its bytes: its blob's key.
  protocol::Hash hash;

  friend bool operator==(const DiskBlob&, const DiskBlob&) = default;
};

// The files on disk that differ from a base state.
struct DiskScan {
  // Repository path to the new bytes (a file new on disk or that differs
  // from the base), or none (a base file no longer on disk). A binary file
  // stands here with no bytes (an empty text) and in `blobs`: its bytes are
  // never held whole.
  std::map<std::string, std::optional<std::string>, std::less<>> changed;
  // Repository path to the binary files among `changed`.
  std::map<std::string, DiskBlob, std::less<>> blobs;
  // How many files were read and hashed because the index did not vouch
  // for them.
  std::size_t hashed = 0;
};

// Lists the checkout at `root` and compares it with `base`, reading only
// the files the index does not vouch for, and brings the index up to date
// (without saving it). `store` renders base file states whose rendered hash
// is not known. A file that cannot be examined or read the first time
// counts as absent, as does a symbolic link that leads outside the
// checkout; fails on an error of the listing, of rendering a base file, or
// of reading a changed file a second time. After a failure the index may
// hold part of the updates and is not to be saved. The repository paths of
// `passed_over` are no change whatever is on disk: not read, not reported,
// not even as removed.
base::Result<DiskScan> scan_checkout(DiskIndex& index, const std::filesystem::path& root,
                                     const protocol::WorkstreamState& base,
                                     const engine::ObjectStore& store,
                                     std::span<const std::string> passed_over = {});

// Copies the binary file `blob` of a scan of the checkout at `root` into
// `store` as the blob of its hash, a piece at a time. Fails with `Corrupt`
// {Blob, hash}, storing nothing, when the file no longer holds what the
// scan hashed, and with the error of opening or reading it.
base::Status store_disk_blob(const std::filesystem::path& root, const DiskBlob& blob,
                             const engine::ObjectStore& store);

}  // namespace norle::store
