// A self-signed certificate made at run time, for wss tests.
#pragma once

#include <string>
#include <vector>

#include "norle/base/error.h"

namespace norle::test_server {

struct Certificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

// A fresh P-256 key and a certificate for `names` (host names, and IP
// addresses in their usual text form), valid from an hour ago for a day,
// signed by itself. Its subject is the first name.
base::Result<Certificate> make_self_signed_certificate(const std::vector<std::string>& names = {
                                                           "localhost", "127.0.0.1"});

}  // namespace norle::test_server
