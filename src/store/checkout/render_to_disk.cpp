// Moving a checkout's files from one state to another.
#include "norle/store/checkout/render_to_disk.h"

#include <atomic>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "case_renames.h"
#include "checkout_writer.h"
#include "disk_edit_carry.h"
#include "norle/engine/state_build.h"
#include "norle/engine/tree.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/work_pool.h"
#include "norle/protocol/values/content_hash.h"
#include "norle/protocol/values/file_hash_memo.h"
#include "norle/store/checkout/checkout_paths.h"
#include "norle/store/checkout/symbol_merge.h"

namespace norle::store {
namespace {

namespace fs = std::filesystem;
namespace p = protocol;
using FilePtr = std::shared_ptr<const p::FileState>;

constexpr std::string_view kNotMerged =
    "it has edits that are not added and could not be merged with the new version by symbol";
constexpr std::string_view kUntrackedInTheWay =
    "a file that is not added already exists at this path";
constexpr std::string_view kNoLongerThere =
    "it has edits that are not added; the workstream no longer has this file";

// Writes wait until this many are ready, then their contents go to disk
// together, on the work pool.
constexpr std::size_t kQueuedWrites = 1024;
// Fewer are written on this thread: the pool's threads are not there in a
// process forked from one that started them.
constexpr std::size_t kPooledWrites = 8;

FilePtr file_at(const p::WorkstreamState& state, std::string_view path) {
  const auto it = state.files.find(path);
  return it == state.files.end() ? nullptr : it->second;
}

const std::string* bytes_at(const engine::Contents& contents, std::string_view path) {
  const auto it = contents.find(path);
  return it == contents.end() ? nullptr : &it->second;
}

std::string clash_reason(const std::vector<p::SymbolId>& symbols) {
  std::string text = "edits not added clash with the newer version of ";
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i > 0) text += ", ";
    text += symbols[i].label();
  }
  return text;
}

LeftFile whole_file_left(std::string_view path, std::string reason) {
  return LeftFile{std::string(path), {engine::file_symbol_id(path)}, std::move(reason), true};
}

ContentFill bytes_content(std::string bytes) {
  return [bytes = std::move(bytes)](const base::ByteSink& sink) { return sink(bytes); };
}

// A file's content: its bytes, or a binary file's blob, which is compared by
// its hash and copied a piece at a time rather than read whole.
struct Content {
  const std::string* bytes = nullptr;
  std::optional<p::Hash> blob;

  p::Hash hash() const { return blob ? *blob : p::hash_bytes(*bytes); }
  friend bool operator==(const Content& a, const Content& b) {
    if (!a.blob && !b.blob) return *a.bytes == *b.bytes;
    return a.hash() == b.hash();
  }
};

class Renderer {
 public:
  Renderer(const fs::path& root, const engine::ObjectStore& store,
           const p::WorkstreamState& rendered, const p::WorkstreamState& target,
           const engine::Contents& disk)
      : root_(root),
        store_(store),
        rendered_(rendered),
        target_(target),
        disk_(disk),
        writer_(root, &batch_) {}

  base::Result<RenderOutcome> run() {
    std::set<std::string_view> paths;
    for (const auto& [path, file] : rendered_.files) paths.insert(path);
    for (const auto& [path, file] : target_.files) paths.insert(path);
    for (std::string_view path : paths) NORLE_TRY(check_relative_path(path));
    renames_ = find_case_renames(root_, rendered_, target_);
    for (const auto& [new_path, old_path] : renames_) old_names_.insert(old_path);
    if (base::Status handled = handle_all(paths); !handled.ok()) {
      // The files written before the failure are put in place all the same.
      (void)batch_.complete();
      return std::move(handled).error();
    }
    // Every file written, then all flushed together and renamed into place.
    NORLE_TRY(batch_.complete());
    carry_out_case_renames(root_, target_, renames_);
    return std::move(outcome_);
  }

 private:
  // Each path in order, up to the first failure.
  base::Status handle_all(const std::set<std::string_view>& paths) {
    for (std::string_view path : paths) {
      if (base::Status handled = handle(path); !handled.ok()) {
        // A write queued before the path comes before it.
        NORLE_TRY(write_queued());
        return handled;
      }
    }
    return write_queued();
  }

  base::Status handle(std::string_view path) {
    if (old_names_.contains(path)) {
      outcome_.removed.emplace_back(path);
      return base::ok_status();
    }
    const auto rename = renames_.find(path);
    const std::string* old_name = rename == renames_.end() ? nullptr : &rename->second;
    const FilePtr old_file = file_at(rendered_, old_name ? *old_name : path);
    const FilePtr new_file = file_at(target_, path);
    if (old_file && new_file && !old_name &&
        p::file_hash_cached(old_file) == p::file_hash_cached(new_file)) {
      return base::ok_status();
    }
    const std::string* disk_bytes = bytes_at(disk_, path);
    if (!disk_bytes && old_name) disk_bytes = bytes_at(disk_, *old_name);
    // New to the disk: the target's text, rendered as it is written.
    if (!old_file && !disk_bytes && new_file && !engine::is_blob_file(*new_file)) {
      NORLE_TRY(queue_write(
          path, [new_file](const base::ByteSink& sink) { return sink(new_file->render()); }));
      outcome_.written.emplace_back(path);
      return base::ok_status();
    }
    std::string old_text;
    std::string new_text;
    const std::optional<Content> old_bytes = NORLE_TRY(content_of(old_file, old_text));
    const std::optional<Content> new_bytes = NORLE_TRY(content_of(new_file, new_text));
    if (!old_bytes && !new_bytes) return base::ok_status();
    if (old_bytes && new_bytes && *old_bytes == *new_bytes) return base::ok_status();

    std::optional<Content> on_disk;
    if (disk_bytes) on_disk = Content{disk_bytes, std::nullopt};
    const bool edited = on_disk && (!old_bytes || *on_disk != *old_bytes);
    if (on_disk && new_bytes && *on_disk == *new_bytes) {
      outcome_.up_to_date.emplace_back(path);
    } else if (edited && old_name) {
      outcome_.left.push_back(
          whole_file_left(path, "it has edits that are not added; the workstream renamed it from " +
                                    *old_name + " (letter case only)"));
    } else if (edited) {
      NORLE_TRY(edits_not_added(path, old_file, new_file, *disk_bytes));
    } else if (new_bytes) {
      // On disk as rendered, or deleted by the user: the target's content.
      NORLE_TRY(queue_write(path, new_bytes->blob ? blob_content(*new_bytes->blob, store_)
                                                  : bytes_content(std::move(new_text))));
      outcome_.written.emplace_back(path);
    } else if (on_disk) {
      NORLE_TRY(remove(path));
      outcome_.removed.emplace_back(path);
    } else {
      outcome_.up_to_date.emplace_back(path);
    }
    return base::ok_status();
  }

  // The content of `file` (none when it is null), a text's bytes put in
  // `text`; a blob is checked as file_bytes checks it.
  base::Result<std::optional<Content>> content_of(const FilePtr& file, std::string& text) const {
    if (!file) return std::optional<Content>();
    if (engine::is_blob_file(*file)) {
      return std::optional<Content>(
          Content{nullptr, NORLE_TRY(engine::file_content_hash(*file, store_))});
    }
    text = NORLE_TRY(engine::file_bytes(*file, store_));
    return std::optional<Content>(Content{&text, std::nullopt});
  }

  // The file at `path` holds edits that are not added.
  base::Status edits_not_added(std::string_view path, const FilePtr& old_file,
                               const FilePtr& new_file, const std::string& on_disk) {
    if (!old_file) {
      outcome_.left.push_back(whole_file_left(path, std::string(kUntrackedInTheWay)));
      return base::ok_status();
    }
    if (!new_file) {
      outcome_.left.push_back(whole_file_left(path, std::string(kNoLongerThere)));
      return base::ok_status();
    }
    std::optional<CarriedDiskEdits> merged = merge(path, old_file, new_file, on_disk);
    if (!merged) {
      outcome_.left.push_back(whole_file_left(path, std::string(kNotMerged)));
      return base::ok_status();
    }
    if (*merged->bytes != on_disk) {
      NORLE_TRY(queue_write(path, bytes_content(std::move(*merged->bytes))));
    }
    outcome_.merged.emplace_back(path);
    if (!merged->conflicts.empty()) {
      outcome_.left.push_back(
          LeftFile{std::string(path), merged->conflicts, clash_reason(merged->conflicts), false});
    }
    return base::ok_status();
  }

  // The disk's edits carried onto the new file, each clashing symbol with
  // its text from disk; none when that cannot be made.
  std::optional<CarriedDiskEdits> merge(std::string_view path, const FilePtr& old_file,
                                        const FilePtr& new_file, const std::string& on_disk) {
    base::Result<std::optional<CarriedDiskEdits>> carried =
        carry_disk_edits(path, old_file, new_file, on_disk, store_);
    if (!carried.ok() || !*carried || !(*carried)->bytes) return std::nullopt;
    CarriedDiskEdits& merged = **carried;
    for (const p::SymbolId& symbol : merged.conflicts) {
      if (engine::is_file_symbol(symbol)) return std::nullopt;
    }
    engine::Contents view;
    view.emplace(std::string(path), std::move(*merged.bytes));
    engine::Contents disk;
    disk.emplace(std::string(path), on_disk);
    for (const p::SymbolId& symbol : merged.conflicts) {
      if (!resolve_add_target(store_, merged.merged, view, disk, path, symbol.qualified_path)
               .ok()) {
        return std::nullopt;
      }
    }
    const auto kept = view.find(path);
    if (kept == view.end()) return std::nullopt;
    merged.bytes = std::move(kept->second);
    return std::move(merged);
  }

  // Readies the write of `path`; its content is written with the next
  // writes queued.
  base::Status queue_write(std::string_view path, ContentFill content) {
    queued_.push_back({NORLE_TRY(writer_.prepare(path)), std::move(content)});
    if (queued_.size() < kQueuedWrites) return base::ok_status();
    return write_queued();
  }

  // The contents of the queued writes, written at once. The first failure
  // in path order is the render's: the writes queued after it are not
  // begun, or taken back.
  base::Status write_queued() {
    const std::vector<QueuedWrite> writes = std::exchange(queued_, {});
    std::vector<std::optional<base::Status>> written(writes.size());
    std::atomic<std::size_t> first_failed = writes.size();
    const auto write = [&](std::size_t i) {
      if (i > first_failed.load()) return;
      written[i] = CheckoutWriter::write_content(writes[i].prepared, writes[i].content);
      if (written[i]->ok()) return;
      for (std::size_t seen = first_failed.load(); i < seen;) {
        if (first_failed.compare_exchange_weak(seen, i)) break;
      }
    };
    if (writes.size() < kPooledWrites) {
      for (std::size_t i = 0; i < writes.size(); ++i) write(i);
    } else {
      platform::parallel_for(writes.size(), write);
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (written[i]->ok()) {
        NORLE_TRY(writer_.finish(writes[i].prepared));
        continue;
      }
      for (std::size_t later = writes.size() - 1; later > i; --later) {
        writer_.take_back(writes[later].prepared);
      }
      return std::move(*written[i]);
    }
    return base::ok_status();
  }

  base::Status remove(std::string_view path) {
    // A folder left empty goes, unless a write waits to go into it.
    NORLE_TRY(write_queued());
    return writer_.remove(path);
  }

  struct QueuedWrite {
    CheckoutWriter::Prepared prepared;
    ContentFill content;
  };

  const fs::path& root_;
  const engine::ObjectStore& store_;
  const p::WorkstreamState& rendered_;
  const p::WorkstreamState& target_;
  const engine::Contents& disk_;
  CaseRenames renames_;
  std::set<std::string, std::less<>> old_names_;
  RenderOutcome outcome_;
  platform::FlushBatch batch_;
  CheckoutWriter writer_;
  std::vector<QueuedWrite> queued_;
};

}  // namespace

base::Result<RenderOutcome> render_to_disk(const fs::path& root, const engine::ObjectStore& store,
                                           const p::WorkstreamState& rendered,
                                           const p::WorkstreamState& target,
                                           const engine::Contents& disk) {
  if (rendered.id == target.id) return RenderOutcome{};
  return Renderer(root, store, rendered, target, disk).run();
}

}  // namespace norle::store
