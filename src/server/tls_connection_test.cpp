// wss against the test server with a certificate made for the test: the
// trusted roots come from SSL_CERT_FILE (or SSL_CERT_DIR), and a server the
// roots do not vouch for, or whose certificate names another host, is
// refused before anything is sent.
#include <gmock/gmock.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "connection_errors.h"
#include "connection_test_support.h"
#include "norle/test_server/certificate.h"

namespace norle::server {
namespace {

using test_server::Recording;
using test_server::TestServerOptions;
using testing::HasSubstr;

class TlsConnectionTest : public test_support::ConnectionTest {
 protected:
  // Serves wss with a certificate made for `names`.
  void serve_tls(const std::vector<std::string>& names = {"localhost", "127.0.0.1"}) {
    base::Result<test_server::Certificate> made = test_server::make_self_signed_certificate(names);
    ASSERT_TRUE(made.ok()) << made.error().to_string();
    certificate_ = std::move(made).value();
    TestServerOptions options;
    options.tls = certificate_;
    options.fallback = [](const test_server::ReceivedRequest&) {
      return std::vector<test_server::Outgoing>{
          test_server::reply(test_support::head_reply("w", 7))};
    };
    serve(std::move(options));
  }

  // The certificate as a file of trusted roots.
  std::string trusted_file() {
    const std::filesystem::path path = root_ / "trusted.pem";
    test_support::write_text(path, certificate_.certificate_pem);
    return path.string();
  }

  // A request fails with the certificate check's text, and the server got
  // no frame, the token included; no status item is reported.
  void expect_refused_before_anything_is_sent() {
    ConnectionPtr conn = connect();
    ReplyResult reply = conn->request(test_support::get_head("w"));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(is_unreachable_error(reply.error()));
    EXPECT_THAT(reply.error().to_string(),
                HasSubstr("could not reach the Norle server at " + server_url() + " ("));
    EXPECT_THAT(reply.error().to_string(), HasSubstr("certificate verify failed"));

    const Recording r = recorded_when([](const Recording& seen) {
      return !seen.connections.empty() && seen.connections[0].ended;
    });
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.connections[0].token, std::nullopt);
    EXPECT_THAT(r.connections[0].end_reason, HasSubstr("TLS handshake failed"));
    EXPECT_EQ(status_now(), base::RecvStatus::TimedOut);
  }

  test_server::Certificate certificate_;
};

TEST_F(TlsConnectionTest, ConnectsWhenSslCertFileTrustsTheServersCertificate) {
  serve_tls();
  set_env("SSL_CERT_FILE", trusted_file());
  ConnectionPtr conn = connect();
  ASSERT_TRUE(server_url().starts_with("https://127.0.0.1:"));
  EXPECT_TRUE(test_support::is_reply(conn->request(test_support::get_head("w")),
                                     test_support::head_reply("w", 7)));
  EXPECT_EQ(next_status(), ServerStatus{Connected{}});
  EXPECT_EQ(server_->recording().connections.at(0).token, "tok1");
}

TEST_F(TlsConnectionTest, ConnectsWhenSslCertDirHoldsTheCertificateUnderItsHashName) {
  serve_tls();
  // The folder form: each root under "<subject hash>.0".
  const std::filesystem::path dir = root_ / "roots";
  std::filesystem::create_directories(dir);
  const std::string file = trusted_file();
  BIO* in = BIO_new_mem_buf(certificate_.certificate_pem.data(),
                            static_cast<int>(certificate_.certificate_pem.size()));
  X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  ASSERT_NE(cert, nullptr);
  char hash[16];
  std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(cert));
  X509_free(cert);
  BIO_free(in);
  std::filesystem::copy_file(file, dir / hash);
  set_env("SSL_CERT_FILE", (root_ / "none.pem").string());
  set_env("SSL_CERT_DIR", dir.string());
  EXPECT_TRUE(connect()->request(test_support::get_head("w")));
}

TEST_F(TlsConnectionTest, ACertificateTheSystemRootsDoNotVouchForIsRefusedBeforeAnythingIsSent) {
  serve_tls();
  expect_refused_before_anything_is_sent();
}

TEST_F(TlsConnectionTest, ATrustedCertificateForAnotherHostIsRefusedBeforeAnythingIsSent) {
  serve_tls({"other.invalid"});
  set_env("SSL_CERT_FILE", trusted_file());
  expect_refused_before_anything_is_sent();
}

}  // namespace
}  // namespace norle::server
