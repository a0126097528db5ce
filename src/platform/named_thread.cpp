/*
 * Starts a detached thread with a given name and stack size and runs a callable on it. Name and
 * callable travel in one heap block, which the new thread takes over once pthread_create succeeds.
 */
#include "norle/platform/named_thread.h"

#include <pthread.h>

#include <memory>
#include <string>
#include <utility>

namespace norle::platform {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run_start(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  pthread_setname_np(pthread_self(), start->name.c_str());
  std::function<void()> body = std::move(start->body);
  // Freed before the body runs, so a long-lived thread does not hold the block.
  start.reset();
  body();
  return nullptr;
}

}  // namespace

base::Status start_detached_thread(std::string_view name, std::size_t stack_bytes,
                                   std::function<void()> body) {
  auto start =
      std::make_unique<Start>(Start{std::string(name.substr(0, kThreadNameMax)), std::move(body)});
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return base::errno_error(err);
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  if (err == 0) err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  // Passed without releasing it, so a failed create still frees the block here.
  if (err == 0) err = pthread_create(&thread, &attr, run_start, start.get());
  pthread_attr_destroy(&attr);
  if (err != 0) return base::errno_error(err);
  start.release();  // run_start owns it now
  return {};
}

}  // namespace norle::platform
