// Texts of server and git remote addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norle::config {

// True when `url` (trimmed) begins with "http://" in lower case and its host
// is not local. The host is the authority's part after its last "@", inside
// "[...]" for a bracketed address, else up to the first ":". An empty host
// is not local; local hosts are "localhost" and names ending in
// ".localhost" (in ASCII lower case), IPv4 addresses in 127.0.0.0/8 written
// as four decimal numbers, and "[::1]". Every other host, "127.evil.example"
// say, is plain http to another machine.
bool is_plain_http_remote(std::string_view url);

// `url` fit to be printed or logged: for an address with "://", the
// userinfo ("user:secret@") is removed from its authority; anything else is
// returned as given.
std::string display_url(std::string_view url);

// `url` without its trailing "/" characters, as addresses are compared.
std::string_view without_trailing_slashes(std::string_view url);

// The owner/name key of a git remote address ("https://host/owner/name.git",
// "ssh://user@host:22/owner/name"), an scp-style remote
// ("user@host:owner/name.git") or a plain "owner/name". The key is the last
// two path pieces, one trailing ".git" dropped from the name; a query or
// fragment is ignored. None when the path has fewer than two pieces or the
// name is empty; the owner may be empty.
std::optional<std::string> normalize_remote_url(std::string_view url);

// A repository id: 1 to 128 bytes, each an ASCII letter, digit, "_" or "-".
bool is_valid_repo_id(std::string_view id);

}  // namespace norle::config
