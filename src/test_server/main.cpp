// norle-test-server: the test server as a child process. Prints its port
// as the first line, serves the workstream model until it stops (idle, hard
// limit, or SIGTERM), then prints every frame it received, one a line:
// "<connection> text <JSON string>", "<connection> binary <hex>" or
// "<connection> close <JSON string>".
//
//   norle-test-server [--tls-cert FILE] [--token TOKEN] [--reject REASON]
//                     [--silent] [--feature NAME]... [--idle-ms N]
//                     [--limit-ms N] [--workstream NAME]
//
// --tls-cert serves wss with a certificate made at start-up, written to
// FILE in PEM form for the client to trust.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "norle/base/hex.h"
#include "norle/json/escape.h"
#include "norle/test_server/test_server.h"
#include "norle/test_server/workstream_model.h"

namespace {

using namespace norle::test_server;

int usage(const std::string& problem) {
  std::cerr << "norle-test-server: " << problem << "\n";
  return 2;
}

bool parse_ms(const std::string& text, std::chrono::milliseconds& out) {
  try {
    std::size_t used = 0;
    const long long value = std::stoll(text, &used);
    if (used != text.size() || value <= 0) return false;
    out = std::chrono::milliseconds(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void print_frames(const Recording& recording) {
  for (const ReceivedFrame& frame : recording.frames) {
    std::string line = std::to_string(frame.connection);
    if (frame.kind == FrameKind::Binary) {
      line += " binary " + norle::base::hex_encode(frame.bytes);
    } else {
      line += frame.kind == FrameKind::Text ? " text " : " close ";
      norle::json::write_json_string(line, frame.bytes);
    }
    std::cout << line << "\n";
  }
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
  TestServerOptions options;
  auto model = std::make_shared<WorkstreamModel>();
  std::string cert_file;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--silent") {
      options.script.handshake = handshake::Silent{};
    } else if (!has_value) {
      return usage("unknown or incomplete option " + arg);
    } else if (arg == "--tls-cert") {
      cert_file = args[++i];
    } else if (arg == "--token") {
      options.expected_token = args[++i];
    } else if (arg == "--reject") {
      options.script.handshake = handshake::Reject{args[++i]};
    } else if (arg == "--feature") {
      options.features.push_back(args[++i]);
    } else if (arg == "--workstream") {
      model->add_workstream(args[++i], norle::protocol::Hash{});
    } else if (arg == "--idle-ms" || arg == "--limit-ms") {
      auto& limit = arg == "--idle-ms" ? options.idle_limit : options.hard_limit;
      if (!parse_ms(args[++i], limit)) return usage("bad number for " + arg);
    } else {
      return usage("unknown option " + arg);
    }
  }
  if (!cert_file.empty()) {
    auto certificate = make_self_signed_certificate();
    if (!certificate.ok()) return usage(certificate.error().to_string());
    std::ofstream out(cert_file, std::ios::binary | std::ios::trunc);
    out << certificate->certificate_pem;
    if (!out.flush()) return usage("cannot write " + cert_file);
    options.tls = std::move(certificate).value();
  }
  options.fallback = answer_from(model);

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the server's thread inherits it

  auto server = TestServer::start(std::move(options));
  if (!server.ok()) return usage(server.error().to_string());
  std::cout << (*server)->port() << std::endl;

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    (*server)->stop();
  });
  while ((*server)->wait_stopped(std::chrono::seconds(1)) == StopReason::Running) {
  }
  print_frames((*server)->recording());
  if (waiter.joinable()) {
    // Wake the signal waiter if no signal came.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  }
  return 0;
}
