#include "norle/test_server/test_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <functional>
#include <future>
#include <memory>

#include "server_core.h"
#include "session.h"

namespace norle::test_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

asio::awaitable<void> accept_loop(TestServer::Core& core) {
  for (;;) {
    error_code ec;
    tcp::socket socket =
        co_await core.acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Each frame leaves at once, not held back for the last one's ACK.
    socket.set_option(tcp::no_delay(true), ec);
    core.touch();
    std::size_t index = 0;
    core.update([&](Recording& r) {
      index = r.connections.size();
      r.connections.emplace_back();
    });
    serve_connection(core, index, std::move(socket));
  }
}

base::Status load_certificate(asio::ssl::context& tls, const Certificate& certificate) {
  error_code ec;
  tls.use_certificate_chain(asio::buffer(certificate.certificate_pem), ec);
  if (!ec)
    tls.use_private_key(asio::buffer(certificate.private_key_pem), asio::ssl::context::pem, ec);
  if (ec) return base::Error("cannot load the test certificate: " + ec.message());
  return base::ok_status();
}

bool stopped(const TestServer::Core& core) {
  std::lock_guard lock(core.mutex);
  return core.stop_reason != StopReason::Running;
}

// Runs `deliver` on the server's thread and waits for the number of
// connections it sent to; 0 when the server stops first.
std::size_t on_server_thread(TestServer::Core& core,
                             std::function<std::size_t(TestServer::Core&)> deliver) {
  if (stopped(core)) return 0;
  auto sent = std::make_shared<std::promise<std::size_t>>();
  std::future<std::size_t> result = sent->get_future();
  asio::post(core.io,
             [&core, sent, deliver = std::move(deliver)] { sent->set_value(deliver(core)); });
  // The loop may stop before it runs the post.
  for (;;) {
    if (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
      return result.get();
    if (stopped(core)) return 0;
  }
}

}  // namespace

TestServer::Core::Core(TestServerOptions given) : options(std::move(given)) {}

void TestServer::Core::touch() {
  idle_timer.expires_after(options.idle_limit);
  idle_timer.async_wait([this](error_code ec) {
    if (!ec) halt(StopReason::Idle);
  });
}

void TestServer::Core::halt(StopReason reason) {
  error_code ignored;
  acceptor.close(ignored);
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) session->abort();
  }
  {
    std::lock_guard lock(mutex);
    if (stop_reason == StopReason::Running) stop_reason = reason;
  }
  changed.notify_all();
  io.stop();
}

base::Result<std::unique_ptr<TestServer>> TestServer::start(TestServerOptions options) {
  auto core = std::make_unique<Core>(std::move(options));
  if (core->options.tls) {
    core->tls.emplace(asio::ssl::context::tls_server);
    NORLE_TRY(load_certificate(*core->tls, *core->options.tls));
  }
  error_code ec;
  const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
  core->acceptor.open(local.protocol(), ec);
  if (!ec) core->acceptor.bind(local, ec);
  if (!ec) core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Error("cannot listen on 127.0.0.1: " + ec.message());

  Core& c = *core;
  asio::co_spawn(c.io, accept_loop(c), asio::detached);
  c.touch();
  c.hard_timer.expires_after(c.options.hard_limit);
  c.hard_timer.async_wait([&c](error_code e) {
    if (!e) c.halt(StopReason::HardLimit);
  });
  std::unique_ptr<TestServer> server(new TestServer(std::move(core)));
  return server;
}

TestServer::TestServer(std::unique_ptr<Core> core)
    : core_(std::move(core)), port_(core_->acceptor.local_endpoint().port()) {
  thread_ = std::thread([c = core_.get()] { c->io.run(); });
}

TestServer::~TestServer() {
  stop();
  thread_.join();
}

std::string TestServer::url() const {
  return std::string(core_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_);
}

Recording TestServer::recording() const {
  std::lock_guard lock(core_->mutex);
  return core_->recording;
}

bool TestServer::wait_for(const std::function<bool(const Recording&)>& done,
                          std::chrono::milliseconds bound) const {
  std::unique_lock lock(core_->mutex);
  core_->changed.wait_for(lock, bound, [&] {
    return done(core_->recording) || core_->stop_reason != StopReason::Running;
  });
  return done(core_->recording);
}

bool TestServer::send(Outgoing message, std::uint64_t reply_id) {
  auto newest = [message = std::move(message), reply_id](Core& c) mutable -> std::size_t {
    for (auto it = c.sessions.rbegin(); it != c.sessions.rend(); ++it) {
      if (auto session = it->lock()) {
        session->enqueue(std::move(message), reply_id);
        return 1;
      }
    }
    return 0;
  };
  return on_server_thread(*core_, std::move(newest)) == 1;
}

std::size_t TestServer::send_to_all(const Outgoing& message) {
  return on_server_thread(*core_, [message](Core& c) {
    std::size_t sent = 0;
    for (const auto& weak : c.sessions) {
      if (auto session = weak.lock()) {
        session->enqueue(message, 0);
        ++sent;
      }
    }
    return sent;
  });
}

bool TestServer::send_on(std::size_t connection, Outgoing message) {
  auto on = [connection, message = std::move(message)](Core& c) mutable -> std::size_t {
    for (const auto& weak : c.sessions) {
      if (auto session = weak.lock(); session && session->index() == connection) {
        session->enqueue(std::move(message), 0);
        return 1;
      }
    }
    return 0;
  };
  return on_server_thread(*core_, std::move(on)) == 1;
}

void TestServer::stop() {
  asio::post(core_->io, [c = core_.get()] { c->halt(StopReason::Requested); });
}

StopReason TestServer::wait_stopped(std::chrono::milliseconds bound) const {
  std::unique_lock lock(core_->mutex);
  core_->changed.wait_for(lock, bound, [&] { return core_->stop_reason != StopReason::Running; });
  return core_->stop_reason;
}

StopReason TestServer::stop_reason() const {
  std::lock_guard lock(core_->mutex);
  return core_->stop_reason;
}

}  // namespace norle::test_server
