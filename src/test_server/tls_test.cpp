#include <gtest/gtest.h>

#include "norle/test_server/certificate.h"
#include "norle/test_server/test_server.h"
#include "test_client_test_support.h"

namespace norle::test_server {
namespace {

std::unique_ptr<TestServer> serve_tls(const Certificate& certificate) {
  TestServerOptions options;
  options.tls = certificate;
  auto server = TestServer::start(std::move(options));
  EXPECT_TRUE(server.ok()) << server.error().to_string();
  return std::move(server).value();
}

Certificate fresh_certificate() {
  auto made = make_self_signed_certificate();
  EXPECT_TRUE(made.ok()) << made.error().to_string();
  return std::move(made).value();
}

TEST(TestServerTls, ServesWssToAClientThatTrustsItsCertificate) {
  const Certificate certificate = fresh_certificate();
  EXPECT_TRUE(certificate.certificate_pem.starts_with("-----BEGIN CERTIFICATE-----\n"));
  EXPECT_TRUE(certificate.private_key_pem.starts_with("-----BEGIN PRIVATE KEY-----\n"));
  auto server = serve_tls(certificate);
  EXPECT_EQ(server->url(), "wss://127.0.0.1:" + std::to_string(server->port()));
  TestClient client(server->port(), certificate.certificate_pem);
  ASSERT_TRUE(client.connected()) << client.error;
  client.send_handshake("secret");
  EXPECT_EQ(client.read().bytes, R"("Ok")");
  const Recording r = server->recording();
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.connections[0].token, "secret");
}

TEST(TestServerTls, AClientTrustingAnotherCertificateSendsNothing) {
  auto server = serve_tls(fresh_certificate());
  TestClient client(server->port(), fresh_certificate().certificate_pem);
  EXPECT_FALSE(client.connected());
  EXPECT_NE(client.error.find("certificate verify failed"), std::string::npos) << client.error;
  ASSERT_TRUE(server->wait_for(
      [](const Recording& r) { return !r.connections.empty() && r.connections[0].ended; }));
  const Recording r = server->recording();
  EXPECT_TRUE(r.frames.empty());
  EXPECT_TRUE(r.connections[0].end_reason.starts_with("TLS handshake failed"))
      << r.connections[0].end_reason;
}

}  // namespace
}  // namespace norle::test_server
