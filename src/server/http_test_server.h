// A small HTTP endpoint on 127.0.0.1 for tests: answers one connection per
// canned reply, in order, recording each request's head, and stops by
// itself after the last reply or 20 s without a connection. `on_request`,
// when given, runs after each request is read and before it is answered.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norle::server::test_support {

class HttpTestServer {
 public:
  explicit HttpTestServer(std::vector<std::string> replies,
                          std::function<void()> on_request = nullptr)
      : replies_(std::move(replies)), on_request_(std::move(on_request)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address leaves the port at 0, so the system picks a free one and getsockname reads it
    // back into the same struct. If any step fails, no thread starts and port_ stays 0.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // The socket is already listening and port_ is set, so a client may connect as soon as the
    // constructor returns, even before the thread first runs.
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpTestServer() {
    // A waiting thread sees the flag after at most one poll step. The join comes before the close
    // because the thread still uses the listener until it ends.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, since the server's thread may still be adding requests.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A reply with a JSON body.
  static std::string reply(std::string_view status_line, std::string_view body,
                           std::string_view extra_headers = "") {
    // The extra headers go in as they are, right before Content-Length, so each must end with its
    // own line break, as in "X-Test: 1\r\n".
    return "HTTP/1.1 " + std::string(status_line) + "\r\nContent-Type: application/json\r\n" +
           std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
  }

 private:
  static constexpr int kIdleLimitMs = 20000;
  static constexpr int kPollMs = 50;

  // Waits until `fd` is readable, the server stops or the idle limit passes.
  bool wait_readable(int fd) {
    // The wait is cut into 50 ms steps, at most 400 of them, so that stop_ is noticed soon. A poll
    // that fails counts as a step waited.
    for (int waited = 0; waited < kIdleLimitMs && !stop_; waited += kPollMs) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, kPollMs) > 0) return true;
    }
    return false;
  }

  void serve() {
    for (const std::string& answer : replies_) {
      if (!wait_readable(listener_)) return;
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      std::string head;
      char buffer[4096];
      // A head may arrive in several reads, so the loop runs until the blank line that ends it.
      // Body bytes that come in the same read stay in the recorded text. If the client closes or
      // goes quiet, what has arrived is recorded and still answered.
      while (head.find("\r\n\r\n") == std::string::npos && wait_readable(peer)) {
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      {
        // The lock ends with this block, before on_request_ runs, so the callback may call
        // requests() without a deadlock and finds this request in it.
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
      }
      if (on_request_) on_request_();
      for (std::size_t sent = 0; sent < answer.size();) {
        // send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return, where SIGPIPE would end the test process.
        const ssize_t put = ::send(peer, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) break;
        sent += static_cast<std::size_t>(put);
      }
      ::shutdown(peer, SHUT_WR);
      ::close(peer);
    }
  }

  std::vector<std::string> replies_;
  std::function<void()> on_request_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace norle::server::test_support
