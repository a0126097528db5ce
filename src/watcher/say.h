// The watcher's console and log output.
//
// Every notice of the watcher goes through say(): to standard output or the
// error stream, and, once open_log() has set up the process's log file, to
// that file as well, one record per line: the local time as
// "%Y-%m-%d %H:%M:%S", a blank and the line. Whatever the text's source,
// no control character of it reaches the console or the log. Output of the
// core library goes through the run-time context instead and never reaches
// the log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "norle/base/error.h"
#include "norle/platform/files.h"

namespace norle::watcher {

// A log file larger than this is moved aside when it is opened.
inline constexpr std::uint64_t kLogRotateBytes = 5242880;

// A log file open for appending.
class LogFile {
 public:
  // Prepares and opens the log file at `path`: creates the missing folders
  // of its parent, renames a file larger than kLogRotateBytes to the path
  // with ".1" appended (replacing an older one; a rotation that fails is
  // ignored and the old file appended to), and opens the file for
  // appending, creating it when missing. Fails when a folder cannot be
  // created or the file cannot be opened.
  static base::Result<std::unique_ptr<LogFile>> open(const std::filesystem::path& path);

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends one record per line of `text`, all with the local time read
  // once: lines end at "\n", one "\r" before it is dropped, a final "\n"
  // starts no further line, and the empty text gives no record. The records
  // of one call are written together under the file's lock, so records of
  // concurrent calls never interleave. A record that cannot be written is
  // dropped; the others are still tried.
  void append(std::string_view text);

 private:
  explicit LogFile(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

  std::mutex mutex_;
  std::unique_ptr<platform::File> file_;
};

// LogFile::open, then makes the file the process's log: the log is set up
// at most once, and when one is already in place the new file is closed and
// the old one kept. Errors are those of LogFile::open.
base::Status open_log(const std::filesystem::path& path);

// Writes `text` made safe for the terminal (base::terminal_safe_lines: its
// lines stay lines, no other control character is let through) and "\n" in
// one write to the error stream when `is_err` is true, else to standard
// output. A failed write is ignored.
void print_line(bool is_err, std::string_view text);

// Appends the safe text's records to the process's log once it is set up
// (LogFile::append), then prints it as print_line() does. Never fails the
// caller. Safe to call from any thread.
void say(bool is_err, std::string_view text);

}  // namespace norle::watcher
