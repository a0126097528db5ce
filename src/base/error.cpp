/*
 * Builds errors from a plain message or a typed payload, and adds context on the way up. Copies
 * share one representation until one of them is changed. Printing puts the newest context first
 * and the root message last.
 */
#include "norle/base/error.h"

#include <cstring>

namespace norle::base {

Error::Error(std::string message) : rep_(std::make_shared<Rep>()) {
  rep_->message = std::move(message);
}

Error::Error(std::shared_ptr<const ErrorPayload> payload) : rep_(std::make_shared<Rep>()) {
  rep_->payload = std::move(payload);
}

Error::Rep& Error::mutable_rep() {
  // Copies the shared Rep first, so that text added to one Error does not appear in its copies.
  if (rep_.use_count() > 1) rep_ = std::make_shared<Rep>(*rep_);
  return *rep_;
}

Error& Error::context(std::string text) & {
  mutable_rep().contexts.push_back(std::move(text));
  return *this;
}

Error Error::context(std::string text) && {
  mutable_rep().contexts.push_back(std::move(text));
  // Returned by value, so a chain on a temporary does not leave a reference to it.
  return std::move(*this);
}

std::string Error::root_message() const {
  return rep_->payload ? rep_->payload->message() : rep_->message;
}

std::string Error::to_string() const {
  std::string out;
  // Contexts are stored innermost first, hence the reverse walk.
  for (auto it = rep_->contexts.rbegin(); it != rep_->contexts.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += root_message();
  return out;
}

std::string OsError::message() const {
  return std::string(std::strerror(err_)) + " (os error " + std::to_string(err_) + ")";
}

Error errno_error(int err) { return Error::of<OsError>(err); }

Error errno_error(int err, std::string_view what) {
  return errno_error(err).context(std::string(what));
}

void fatal(std::string_view message, const char* file, int line) {
  // The precision is needed because a string_view need not end in NUL.
  std::fprintf(stderr, "fatal: %.*s (%s:%d)\n", static_cast<int>(message.size()), message.data(),
               file, line);
  // abort() does not promise to flush streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace norle::base
