// The writes and removals of checkout_writes.h for many files of one
// checkout, with what holds for a folder found once: its path checked,
// that it stands, where its temporaries go. For one pass in which no one
// but the writer changes the checkout's folders. A write goes in two
// halves, so that the second, the content's, can run for many files at
// once; with a batch, each write's temporary is left to it, the file
// keeping its old content until the batch completes, and the folders made
// are flushed then.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checkout_path_resolver.h"
#include "norle/base/bytes.h"
#include "norle/base/error.h"
#include "norle/engine/object_store.h"
#include "norle/platform/atomic_file.h"
#include "norle/protocol/values/hash.h"

namespace norle::store {

// Hands a file's content, in pieces, to the sink it is given.
using ContentFill = std::function<base::Status(const base::ByteSink&)>;

// The content of the blob `blob`, copied from `store` a piece at a time and
// checked as it goes: a blob the store lacks fails with the ApplyError
// `MissingBlob`, one whose bytes do not hash to its key with `Store`
// {Corrupt}.
ContentFill blob_content(const protocol::Hash& blob, const engine::ObjectStore& store);

class CheckoutWriter {
 public:
  // Writes below `root`, each left to `batch` when there is one.
  CheckoutWriter(std::filesystem::path root, platform::FlushBatch* batch);

  // A write made ready: its path checked and resolved, the file's folders
  // made, the place of its temporary chosen.
  struct Prepared {
    std::filesystem::path target;
    std::vector<std::filesystem::path> made;  // the folders made for it
    platform::AtomicWriteOptions options;
  };
  // The first half, failing as write_checkout_file fails before the
  // content is written.
  base::Result<Prepared> prepare(std::string_view path);
  // The second half: the content written as write_checkout_file writes it,
  // with its errors; a failure of `fill` itself is returned as it is. The
  // file keeps its old content on failure. Safe for concurrent use, each
  // call with a write of its own.
  static base::Status write_content(const Prepared& prepared, const ContentFill& fill);
  // After the write: the folders made for it flushed, or left to the batch.
  base::Status finish(const Prepared& prepared);
  // With a batch, in place of finish(): the write given up, its temporary
  // removed, and the folders made for it too.
  void take_back(const Prepared& prepared);

  // prepare(), write_content() and finish().
  base::Status write(std::string_view path, const ContentFill& fill);
  // remove_checkout_file, never removing a folder a write waiting in the
  // batch goes into.
  base::Status remove(std::string_view path);

 private:
  std::optional<std::filesystem::path> temporaries_folder(const std::filesystem::path& folder);

  std::filesystem::path root_;
  platform::FlushBatch* batch_;
  CheckoutPathResolver paths_;
  // By the folder written into; none for a temporary beside the file.
  std::map<std::string, std::optional<std::filesystem::path>, std::less<>> temporaries_;
};

}  // namespace norle::store
