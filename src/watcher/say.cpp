/*
 * Sends the watcher's text to the console and, once a log is set up, to a log file. say() makes
 * the text terminal-safe once and uses that result for both, while print_line() skips the log.
 * LogFile splits text into time-stamped records under its own lock, and open_log() publishes one
 * LogFile through g_log for all threads.
 */
#include "say.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "norle/base/terminal_text.h"
#include "norle/base/time.h"
#include "norle/platform/write_all.h"

namespace norle::watcher {
namespace {

namespace fs = std::filesystem;

// The process's log: set once, before any other thread prints, and never
// taken down.
std::atomic<LogFile*> g_log{nullptr};

}  // namespace

base::Result<std::unique_ptr<LogFile>> LogFile::open(const fs::path& path) {
  platform::Files& files = platform::files();
  const fs::path parent = path.parent_path();
  if (!parent.empty()) NORLE_TRY(files.create_folders(parent));
  // A failed lookup, as for a file not there yet, just skips the rotation.
  const base::Result<platform::FileInfo> info = files.info(path);
  if (info.ok() && info->kind == platform::FileKind::Regular && info->size > kLogRotateBytes) {
    fs::path rotated = path;
    // Extends the file name itself, so w.log becomes w.log.1 in the same folder.
    rotated += ".1";
    (void)files.rename(path, rotated);
  }
  std::unique_ptr<platform::File> file = NORLE_TRY(files.open(path, platform::OpenFor::Append));
  return std::unique_ptr<LogFile>(new LogFile(std::move(file)));
}

void LogFile::append(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (text.empty()) return;
  std::string record = base::Timestamp::now().format_local("%Y-%m-%d %H:%M:%S");
  record.push_back(' ');
  // The time stamp stays at the front of the buffer; each round cuts back to this length and adds
  // the next line.
  const std::size_t prefix = record.size();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    record.resize(prefix);
    record.append(line).push_back('\n');
    static_cast<void>(file_->write(record));
  }
}

base::Status open_log(const fs::path& path) {
  std::unique_ptr<LogFile> file = NORLE_TRY(LogFile::open(path));
  LogFile* expected = nullptr;
  // Ownership passes to g_log only if it was still null. Otherwise the unique_ptr keeps the new
  // file and closes it on return.
  if (g_log.compare_exchange_strong(expected, file.get())) file.release();
  return {};
}

void print_line(bool is_err, std::string_view text) {
  std::string line = base::terminal_safe_lines(text);
  line.push_back('\n');
  static_cast<void>(platform::write_all(is_err ? STDERR_FILENO : STDOUT_FILENO, line));
}

void say(bool is_err, std::string_view text) {
  std::string line = base::terminal_safe_lines(text);
  // Logged before the newline is added: with it, an empty text would leave an empty record, and a
  // text ending in a line end one record too many.
  if (LogFile* log = g_log.load(std::memory_order_acquire)) log->append(line);
  line.push_back('\n');
  static_cast<void>(platform::write_all(is_err ? STDERR_FILENO : STDOUT_FILENO, line));
}

}  // namespace norle::watcher
