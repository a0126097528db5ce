#include "norle/config/run_context.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "norle/base/terminal_text.h"
#include "norle/base/utf8.h"

namespace norle::config {
namespace {

thread_local RtContextPtr current_context;
thread_local bool stdout_to_stderr = false;

std::optional<std::string> process_env(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void write_stream(std::FILE* stream, std::string_view text, bool newline) {
  flockfile(stream);
  std::fwrite(text.data(), 1, text.size(), stream);
  if (newline) {
    std::fputc('\n', stream);
    std::fflush(stream);
  }
  funlockfile(stream);
}

}  // namespace

RtContext::RtContext(std::filesystem::path path, RtEnv env, std::shared_ptr<RtSink> sink,
                     Terminal terminal)
    : path_(std::move(path)), env_(std::move(env)), sink_(std::move(sink)), terminal_(terminal) {}

std::shared_ptr<RtContext> RtContext::for_thread(const RtContext& ctx) {
  return std::make_shared<RtContext>(ctx.path_, ctx.env_snapshot());
}

std::optional<std::string> RtContext::env(std::string_view name) const {
  std::lock_guard lock(env_mutex_);
  auto it = env_.find(name);
  if (it == env_.end()) return std::nullopt;
  return it->second;
}

void RtContext::set_env(std::string name, std::string value) {
  std::lock_guard lock(env_mutex_);
  env_.insert_or_assign(std::move(name), std::move(value));
}

void RtContext::remove_env(std::string_view name) {
  std::lock_guard lock(env_mutex_);
  auto it = env_.find(name);
  if (it != env_.end()) env_.erase(it);
}

RtEnv RtContext::env_snapshot() const {
  std::lock_guard lock(env_mutex_);
  return env_;
}

RtContextPtr rt_current() { return current_context; }

void rt_set_current(RtContextPtr ctx) { current_context = std::move(ctx); }

RtContextPtr rt_replace_current(RtContextPtr ctx) {
  RtContextPtr previous = std::move(current_context);
  current_context = std::move(ctx);
  return previous;
}

bool rt_stdout_to_stderr() { return stdout_to_stderr; }

void rt_set_stdout_to_stderr(bool on) { stdout_to_stderr = on; }

bool rt_take_stdout_to_stderr() {
  const bool was = stdout_to_stderr;
  stdout_to_stderr = false;
  return was;
}

RtGuard::RtGuard(RtGuard&& other) noexcept
    : previous_(std::move(other.previous_)),
      previous_flag_(other.previous_flag_),
      active_(other.active_) {
  other.active_ = false;
}

RtGuard::~RtGuard() {
  if (active_) rt_restore(std::move(previous_), previous_flag_);
}

RtGuard rt_enter(RtContextPtr ctx) {
  RtContextPtr previous = rt_replace_current(std::move(ctx));
  const bool previous_flag = rt_take_stdout_to_stderr();
  return RtGuard(std::move(previous), previous_flag);
}

void rt_restore(RtContextPtr previous, bool previous_flag) {
  rt_set_current(std::move(previous));
  rt_set_stdout_to_stderr(previous_flag);
}

std::string EnvVarError::message() const {
  return kind_ == Kind::NotPresent ? "environment variable not found"
                                   : "environment variable was not valid unicode";
}

base::Result<std::string> rt_env_var(std::string_view name) {
  std::optional<std::string> value = rt_env_var_os(name);
  if (!value) return base::Error::of<EnvVarError>(EnvVarError::Kind::NotPresent);
  if (!base::is_valid_utf8(*value)) {
    return base::Error::of<EnvVarError>(EnvVarError::Kind::NotUnicode);
  }
  return std::move(*value);
}

std::optional<std::string> rt_env_var_os(std::string_view name) {
  if (const RtContext* ctx = current_context.get()) return ctx->env(name);
  return process_env(name);
}

RtEnv rt_env_snapshot(const RtContext& ctx) { return ctx.env_snapshot(); }

void rt_print(bool is_stderr, std::string_view text, bool newline) {
  const bool to_stderr = is_stderr || stdout_to_stderr;
  if (const RtContext* ctx = current_context.get(); ctx != nullptr && ctx->sink()) {
    if (!newline) {
      ctx->sink()->write(to_stderr, text);
      return;
    }
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    ctx->sink()->write(to_stderr, line);
    return;
  }
  write_stream(to_stderr ? stderr : stdout, base::terminal_safe_lines(text), newline);
}

bool rt_is_terminal(int stream) {
  if (stream < 0 || stream > 2) return false;
  if (const RtContext* ctx = current_context.get()) {
    return ctx->terminal()[static_cast<std::size_t>(stream)];
  }
  return isatty(stream) == 1;
}

}  // namespace norle::config
