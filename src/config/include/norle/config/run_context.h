// The run-time context: the one way the core library prints and reads the
// environment.
//
// A context (`RtContext`) gives the threads it is installed on a private
// environment, an output sink and its own answers to the terminal test, so
// that a program embedding the core library can run it in surroundings other
// than the process's. Contexts are installed per thread and shared by
// reference counting. On a thread without a context every operation here
// falls through to the process: its environment, its standard streams and
// the terminal test of its standard handles.
//
// Each thread also has a stdout-to-stderr flag: while it is set, text meant
// for standard output goes to the error stream (and the core library shows
// no progress lines).
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "norle/base/error.h"

namespace norle::config {

// Where an embedding program takes the core library's output. `bytes` is
// UTF-8 text; `is_stderr` tells that it belongs to the error stream. Called
// once per printed text, from any thread the context is installed on.
class RtSink {
 public:
  virtual ~RtSink() = default;
  virtual void write(bool is_stderr, std::string_view bytes) = 0;
};

using RtEnv = std::map<std::string, std::string, std::less<>>;

class RtContext {
 public:
  // Whether standard input, output and error (in that order) count as
  // terminals.
  using Terminal = std::array<bool, 3>;

  RtContext(std::filesystem::path path, RtEnv env, std::shared_ptr<RtSink> sink = nullptr,
            Terminal terminal = {false, false, false});

  // A context for another thread: the same path, a copy of `ctx`'s
  // environment (later changes to either do not reach the other), no sink,
  // and no stream a terminal.
  static std::shared_ptr<RtContext> for_thread(const RtContext& ctx);

  const std::filesystem::path& path() const { return path_; }
  const std::shared_ptr<RtSink>& sink() const { return sink_; }
  const Terminal& terminal() const { return terminal_; }

  // The private environment, each call under the context's lock.
  std::optional<std::string> env(std::string_view name) const;
  void set_env(std::string name, std::string value);
  void remove_env(std::string_view name);
  RtEnv env_snapshot() const;

 private:
  std::filesystem::path path_;
  mutable std::mutex env_mutex_;
  RtEnv env_;
  std::shared_ptr<RtSink> sink_;
  Terminal terminal_;
};

using RtContextPtr = std::shared_ptr<RtContext>;

// The calling thread's context slot.
RtContextPtr rt_current();
// Installs `ctx` (null clears the slot) and releases the previous one.
void rt_set_current(RtContextPtr ctx);
// Installs `ctx` and hands back the previous one.
RtContextPtr rt_replace_current(RtContextPtr ctx);

// The calling thread's stdout-to-stderr flag.
bool rt_stdout_to_stderr();
void rt_set_stdout_to_stderr(bool on);
// Reads the flag and clears it.
bool rt_take_stdout_to_stderr();

// What `rt_enter` returns. Destroying it installs the previous context
// again and sets the flag back to its previous value; a moved-from guard
// restores nothing. Guards nest: entering twice and destroying the guards
// in reverse order restores the state from before the first entry.
class [[nodiscard]] RtGuard {
 public:
  RtGuard(RtContextPtr previous, bool previous_flag)
      : previous_(std::move(previous)), previous_flag_(previous_flag), active_(true) {}
  RtGuard(RtGuard&& other) noexcept;
  RtGuard& operator=(RtGuard&&) = delete;
  RtGuard(const RtGuard&) = delete;
  ~RtGuard();

 private:
  RtContextPtr previous_;
  bool previous_flag_;
  bool active_;
};

// Installs `ctx` on the calling thread and clears the flag; the guard
// undoes both.
RtGuard rt_enter(RtContextPtr ctx);
// The guard's restoring step, for a caller that keeps the pair itself.
void rt_restore(RtContextPtr previous, bool previous_flag);

// Why `rt_env_var` found no text value.
class EnvVarError final : public base::ErrorPayload {
 public:
  enum class Kind { NotPresent, NotUnicode };
  explicit EnvVarError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string message() const override;

 private:
  Kind kind_;
};

// The variable's text: with a context, from its environment only (the
// process's is not consulted); without one, from the process's. Fails with
// an EnvVarError: NotPresent, or NotUnicode for a value that is not
// well-formed UTF-8.
base::Result<std::string> rt_env_var(std::string_view name);
// The variable's raw bytes (valid UTF-8 not required), or none when it is
// not set; from the context's environment when one is installed.
std::optional<std::string> rt_env_var_os(std::string_view name);
// A copy of the context's environment.
RtEnv rt_env_snapshot(const RtContext& ctx);

// Prints `text`, and "\n" after it when `newline` is true. The target is the
// error stream when `is_stderr` is true or the thread's stdout-to-stderr flag
// is set, otherwise standard output. With a context that has a sink, the
// whole text goes to the sink in one call; otherwise to the process stream
// as base::terminal_safe_lines() makes it, so that no text quoted in it
// drives the terminal (a failed write is ignored).
void rt_print(bool is_stderr, std::string_view text, bool newline);
inline void rt_eprint(std::string_view text, bool newline) { rt_print(true, text, newline); }

// Whether stream 0 (input), 1 (output) or 2 (error) is a terminal: the
// context's answer when one is installed, otherwise the process handle's.
// Any other stream number is no terminal.
bool rt_is_terminal(int stream);

}  // namespace norle::config
