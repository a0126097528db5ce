/*
 * Keeps a log of JSON lines in which an entry holds the id of the entry before it and an id hashed
 * from its own content. An append takes the "oplog" lock, has previous_id mend the end of the file
 * and find the link, then writes and flushes one line. Reading takes no lock here and does not
 * change the file, so a torn last line is only warned about until the next append cuts it off. The
 * hashes are checked by first_broken_link alone, on entries already read.
 */
#include "norle/store/local/oplog.h"

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "norle/base/utf8.h"
#include "norle/config/run_context.h"
#include "norle/json/json.h"
#include "norle/platform/atomic_file.h"
#include "norle/platform/files.h"
#include "norle/platform/read_file.h"
#include "norle/platform/unique_fd.h"
#include "norle/protocol/values/content_hash.h"

namespace norle::store {

namespace fs = std::filesystem;

namespace {

// Hashed in front of the entry's JSON. A change here changes the id computed for every entry, so
// first_broken_link would report index 0 for a log already written.
constexpr std::string_view kIdPrefix = "norle/oplog/v1\n";
constexpr std::string_view kContext = "parsing .norle/oplog.jsonl";
// Bytes read from the end of the log at first. previous_id multiplies this by four when a line
// does not fit: 65536, 262144, 1048576.
constexpr std::uint64_t kFirstWindow = 65536;

fs::path oplog_path(const Repo& repo) { return repo.dir() / "oplog.jsonl"; }

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Empty text counts as blank, so a log that ends in a line feed has no tail to repair.
bool is_blank(std::string_view text) {
  for (char c : text)
    if (!is_blank_byte(c)) return false;
  return true;
}

void warn_torn_line(const fs::path& path) {
  config::rt_eprint("warning: the last line of " + path.string() +
                        " is incomplete (an interrupted command); it is ignored.",
                    true);
}

// The id of the last complete entry of the open log, repairing its end
// first: a readable last line without its line feed gets one, a torn one
// is cut off.
base::Result<std::optional<protocol::Hash>> previous_id(platform::File& log, const fs::path& path) {
  std::uint64_t length = NORLE_TRY(log.info()).size;
  std::string window;
  for (std::uint64_t size = kFirstWindow;; size *= 4) {
    // For a log of 100000 bytes the first window starts at 34464 and the second, 262144 long, at
    // 0.
    const std::uint64_t start = length > size ? length - size : 0;
    window = NORLE_TRY(log.read_at(start, static_cast<std::size_t>(length - start)));
    const std::size_t last_feed = window.rfind('\n');
    // Without a line feed the window may hold only the end of a long line. Parsing that piece
    // would fail and a good entry would be cut off as torn.
    if (last_feed == std::string::npos && start > 0) continue;
    const std::size_t tail_at = last_feed == std::string::npos ? 0 : last_feed + 1;
    const std::string_view tail = std::string_view(window).substr(tail_at);
    if (!is_blank(tail)) {
      if (auto entry = json::from_bytes<OpLogEntry>(tail); entry.ok()) {
        // The line feed is flushed together with the entry that append_oplog_entry writes next.
        NORLE_TRY(log.write("\n"));
        return std::optional<protocol::Hash>(entry->id);
      }
      warn_torn_line(path);
      // tail_at counts from the window's start, the file is cut at a file offset: 34464 + 1000 =
      // 35464. The shorter length also keeps a larger window from reading the torn part again.
      length = start + tail_at;
      NORLE_TRY(log.truncate(length));
      NORLE_TRY(log.sync());
      window.resize(tail_at);
    }
    // The last line that holds anything but white space, backwards from the
    // end of the complete part; the first line of a window that does not
    // start the file is looked at only after enlarging.
    std::size_t end = window.size();
    bool enlarge = false;
    while (end > 0) {
      // In "A\nB\n" the first step finds the feed at 3 and an empty line after it, the second
      // finds the feed at 1 and the line "B".
      const std::size_t feed = window.rfind('\n', end - 1);
      if (feed == std::string::npos && start > 0) {
        enlarge = true;
        break;
      }
      const std::size_t line_at = feed == std::string::npos ? 0 : feed + 1;
      const std::string_view line = std::string_view(window).substr(line_at, end - line_at);
      if (!is_blank(line)) {
        auto entry = json::from_bytes<OpLogEntry>(line);
        // A bad line that has its line feed is not taken for a torn one: it stays in the file and
        // the append fails before its entry is written.
        if (!entry.ok()) return std::move(entry).error().context(std::string(kContext));
        return std::optional<protocol::Hash>(entry->id);
      }
      if (feed == std::string::npos) break;
      end = feed;
    }
    if (!enlarge) return std::optional<protocol::Hash>();
  }
}

}  // namespace

// Hashes every field but the id itself. An absent agent or prev goes in as null, and since prev is
// included, an id depends on the whole chain before it.
protocol::Hash entry_id(const OpLogEntry& entry) {
  json::Member members[] = {
      {"action", json::to_value(entry.action)},
      {"actor", json::Value(entry.actor)},
      {"agent", entry.agent ? json::to_value(*entry.agent) : json::Value()},
      {"at", json::Value(entry.at.to_rfc3339())},
      {"prev", entry.prev ? json::Value(entry.prev->to_hex()) : json::Value()},
      {"session", json::Value(entry.session)},
  };
  const json::Value object(json::Object::from_members(std::make_move_iterator(std::begin(members)),
                                                      std::make_move_iterator(std::end(members))));
  std::string bytes(kIdPrefix);
  json::write_canonical(object, bytes);
  return protocol::hash_bytes(bytes);
}

base::Result<OpLogEntry> append_oplog_entry(const Repo& repo, std::string_view actor,
                                            const std::optional<protocol::AgentInfo>& agent,
                                            std::string_view session, Action action) {
  // The objects an entry names are flushed before it, as before any record.
  NORLE_TRY(platform::complete_deferred_writes());
  platform::Files& files = platform::files();
  // Kept until the entry is written, because the new folders are flushed last.
  const std::vector<fs::path> made = NORLE_TRY(files.create_folders(repo.dir()));
  // Held from finding the previous id to the flush of the new line; otherwise two appenders could
  // link to the same entry.
  auto lock = NORLE_TRY(repo.lock_named("oplog"));
  const fs::path path = oplog_path(repo);

  // Asked before the open, which creates a missing log.
  const bool existed = platform::path_exists(path);
  const std::unique_ptr<platform::File> log =
      NORLE_TRY(files.open(path, platform::OpenFor::Append));
  const std::optional<protocol::Hash> prev = NORLE_TRY(previous_id(*log, path));

  OpLogEntry entry{{},
                   prev,
                   std::string(actor),
                   agent,
                   std::string(session),
                   std::move(action),
                   base::Timestamp::now()};
  entry.id = entry_id(entry);

  std::string line;
  line.reserve(256);
  json::to_compact(entry, line);
  line += '\n';
  // The entry and its line feed go out together, so an interrupted write leaves a last line that
  // the next append can finish or cut.
  NORLE_TRY(log->write(line));
  NORLE_TRY(log->sync());
  // A new log is found again after a crash only once its folder is flushed.
  if (!existed) NORLE_TRY(files.sync_folder(repo.dir()));
  NORLE_TRY(platform::sync_new_folders(made));
  NORLE_TRY(log->close());
  return entry;
}

base::Result<OpLogEntry> append_oplog_as(const Repo& repo, const Actor& actor, Action action) {
  return append_oplog_entry(repo, actor.user, actor.agent, actor.session, std::move(action));
}

base::Result<std::vector<OpLogEntry>> read_oplog(const Repo& repo) {
  const fs::path path = oplog_path(repo);
  const std::optional<std::string> bytes = NORLE_TRY(platform::read_file_if_exists(path));
  std::vector<OpLogEntry> entries;
  if (!bytes) return entries;
  const std::string text = base::decode_utf8_lossy(*bytes);
  const std::size_t last_feed = text.rfind('\n');
  const std::size_t tail_at = last_feed == std::string::npos ? 0 : last_feed + 1;

  std::size_t number = 0;
  for (std::size_t at = 0; at < tail_at;) {
    const std::size_t feed = text.find('\n', at);
    // A feed is found each time, since the last one lies at tail_at - 1 and `at` is below tail_at.
    std::string_view line = std::string_view(text).substr(at, feed - at);
    at = feed + 1;
    // Blank lines count too, so the number in an error is the line's place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank(line)) continue;
    auto entry = json::from_text<OpLogEntry>(line);
    if (!entry.ok())
      return std::move(entry).error().context(std::string(kContext) + " (line " +
                                              std::to_string(number) + ")");
    entries.push_back(std::move(*entry));
  }
  const std::string_view tail = std::string_view(text).substr(tail_at);
  if (!is_blank(tail)) {
    // A last entry that lacks only its line feed is returned, in agreement with previous_id, which
    // would link to it.
    if (auto entry = json::from_text<OpLogEntry>(tail); entry.ok())
      entries.push_back(std::move(*entry));
    else
      warn_torn_line(path);
  }
  return entries;
}

// Gives the index of the first entry with a wrong prev or id, or nothing for a sound or empty
// list. If entry 1 is edited the result is 1; if its id is then recomputed, entry 2 no longer
// links to it and the result is 2.
std::optional<std::size_t> first_broken_link(const std::vector<OpLogEntry>& entries) {
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::optional<protocol::Hash> expected =
        k == 0 ? std::nullopt : std::optional<protocol::Hash>(entries[k - 1].id);
    if (entries[k].prev != expected || entries[k].id != entry_id(entries[k])) return k;
  }
  return std::nullopt;
}

}  // namespace norle::store
