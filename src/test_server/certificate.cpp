/*
 * Makes a P-256 key and a certificate signed with it for the given names, all in memory, and
 * returns both as PEM. The fields and extensions are filled in first and the signature comes last,
 * because it covers them. The key, certificate, BIO and extensions sit in unique_ptrs, so an early
 * return frees them. Failures are reported through openssl_error, which reads OpenSSL's error
 * queue.
 */
#include "norle/test_server/certificate.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

namespace norle::test_server {
namespace {

// Free must return void, which is why Bio uses BIO_free_all: BIO_free returns an int.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

base::Error openssl_error(const char* what) {
  char text[256] = "unknown error";
  if (const unsigned long code = ERR_get_error(); code != 0)
    ERR_error_string_n(code, text, sizeof text);
  // Drops what is left in the thread's queue, so a later failure does not report an old error.
  ERR_clear_error();
  return base::Error(std::string("cannot make the test certificate: ") + what + ": " + text);
}

bool add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is its own issuer and subject. The "hash" identifier is computed from the
  // subject's public key, so that key must be set before.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext adds a copy, so ext is still freed here.
  return ext != nullptr && X509_add_ext(cert, ext.get(), -1) == 1;
}

base::Result<std::string> pem_of(int (*write)(BIO*, void*), void* object) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get(), object) != 1) return openssl_error("PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // data points into the BIO's own memory, so it is copied before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(size));
}

int write_cert(BIO* bio, void* cert) { return PEM_write_bio_X509(bio, static_cast<X509*>(cert)); }
int write_key(BIO* bio, void* key) {
  // With no cipher given, the key is written unencrypted.
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(key), nullptr, nullptr, 0, nullptr,
                                  nullptr);
}

bool is_ip_address(const std::string& name) {
  unsigned char address[16];
  return inet_pton(AF_INET, name.c_str(), address) == 1 ||
         inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// The subjectAltName value: "DNS:<name>" or "IP:<address>" for each name.
std::string alt_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ',';
    out += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  return out;
}

}  // namespace

base::Result<Certificate> make_self_signed_certificate(const std::vector<std::string>& names) {
  if (names.empty()) return base::Error("cannot make the test certificate: no names");
  Key key(EVP_EC_gen("P-256"));
  if (!key) return openssl_error("key");
  Cert cert(X509_new());
  if (!cert) return openssl_error("certificate");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return openssl_error("serial");
  // With the top bit clear, the DER integer needs no leading zero byte and stays within 16 bytes.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_set =
      number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* common_name = reinterpret_cast<const unsigned char*>(names.front().c_str());
  // Version 2 is how X.509 encodes v3, which extensions need. The certificate is valid from an
  // hour ago, which allows for clocks that differ, until a day from now. X509_sign returns the
  // signature's length, hence > 0 and not == 1.
  const bool ok =
      serial_set && X509_set_version(cert.get(), 2) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, common_name, -1, -1, 0) == 1 &&
      X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key.get()) == 1 &&
      add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") &&
      add_extension(cert.get(), NID_subject_key_identifier, "hash") &&
      add_extension(cert.get(), NID_subject_alt_name, alt_names(names).c_str()) &&
      X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  if (!ok) return openssl_error("signing");
  Certificate out;
  out.certificate_pem = NORLE_TRY(pem_of(write_cert, cert.get()));
  out.private_key_pem = NORLE_TRY(pem_of(write_key, key.get()));
  return out;
}

}  // namespace norle::test_server
