/*
 * Turns an http or https server URL into a session's WebSocket address, and splits such an address
 * into what a client needs to connect. websocket_url does the strict parsing; repo_websocket_url
 * adds a repository to a copy of its result, and parse_websocket_target takes the finished text
 * apart. That last step checks little, since it expects an address that came through the first
 * two. Error texts quote the URL through display_url, which keeps userinfo out of them.
 */
#include "norle/server/websocket_address.h"

#include <cctype>

#include "norle/base/ascii.h"
#include "norle/config/remote_url.h"

namespace norle::server {
namespace {

// The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The host's port, when the authority names one: digits up to 65535.
base::Status check_port(std::string_view host_port) {
  const std::size_t bracket = host_port.rfind(']');
  const std::size_t colon = host_port.rfind(':');
  // A colon before the closing bracket belongs to an IPv6 literal: "[::1]" has no port, "[::1]:9"
  // has port 9.
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket))
    return {};
  const std::string_view port = host_port.substr(colon + 1);
  // At most five digits keeps the value under 100000, so the sum below cannot overflow. An empty
  // port, as in "h:", passes and later gets the scheme's default.
  if (port.size() > 5) return base::Error("invalid port number");
  std::uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return base::Error("invalid port number");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return base::Error("invalid port number");
  if (colon == 0) return base::Error("empty host");
  return {};
}

struct ParsedUrl {
  std::string scheme;
  std::string authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

base::Result<ParsedUrl> parse_url(std::string_view text) {
  ParsedUrl url;
  const std::size_t colon = text.find(':');
  // A colon found past position 0 means the text is not empty, so text[0] may be read in the last
  // test.
  if (colon == 0 || colon == std::string_view::npos ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    return base::Error("relative URL without a base");
  for (char c : text.substr(0, colon)) {
    if (!is_scheme_char(c)) return base::Error("relative URL without a base");
  }
  url.scheme = base::ascii_lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // The fragment goes before the query, so a "?" behind "#" stays in the fragment: "//h/p#a?b" has
  // the fragment "a?b" and no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // "localhost:8080" ends here: "localhost" passes as a scheme, and "8080" does not start with
  // "//".
  if (!rest.starts_with("//")) return base::Error("empty host");
  rest.remove_prefix(2);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
  // The last "@" ends the userinfo, so an "@" inside a password stays part of it.
  const std::size_t at = authority.rfind('@');
  const std::string_view host_port =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host_port.empty()) return base::Error("empty host");
  NORLE_TRY(check_port(host_port));
  // Only the host is lowered, as userinfo is case-sensitive: "Me:PW@Host" becomes "Me:PW@host".
  url.authority = std::string(authority.substr(0, at == std::string_view::npos ? 0 : at + 1)) +
                  base::ascii_lower(host_port);
  return url;
}

// application/x-www-form-urlencoded.
void append_form_encoded(std::string& out, std::string_view text) {
  // Taking the bytes as unsigned keeps both table indexes within 0 to 15: "&" is 0x26 and becomes
  // "%26", and a non-ASCII character is encoded byte by byte.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += base::kUpperHexDigits[c >> 4];
      out += base::kUpperHexDigits[c & 15];
    }
  }
}

}  // namespace

std::string WsAddress::to_text() const {
  std::string text = scheme + "://" + authority + path;
  if (query) text += "?" + *query;
  if (fragment) text += "#" + *fragment;
  return text;
}

base::Result<WsAddress> websocket_url(std::string_view server_url) {
  const std::string_view u = config::without_trailing_slashes(server_url);
  const std::string shown = config::display_url(u);
  ParsedUrl url = NORLE_TRY(
      parse_url(u).with_context([&] { return "Invalid Norle server URL '" + shown + "'"; }));
  WsAddress address;
  if (url.scheme == "http") {
    address.scheme = "ws";
  } else if (url.scheme == "https") {
    address.scheme = "wss";
  } else {
    return base::Error("Unsupported Norle server URL scheme '" + url.scheme + "' in '" + shown +
                       "'");
  }
  address.authority = std::move(url.authority);
  address.path = std::string(config::without_trailing_slashes(url.path)) + "/ws";
  address.query = std::move(url.query);
  address.fragment = std::move(url.fragment);
  address.server_url = std::string(u);
  return address;
}

std::string repo_websocket_url(const WsAddress& address,
                               const std::optional<std::string>& repo_id) {
  if (!repo_id) return address.to_text();
  // Works on a copy, so one address can serve several repositories. An existing query stays in
  // front: "x=1" becomes "x=1&repo=r-1".
  WsAddress with_repo = address;
  std::string query = address.query ? *address.query + "&" : std::string();
  query += "repo=";
  append_form_encoded(query, *repo_id);
  with_repo.query = std::move(query);
  return with_repo.to_text();
}

base::Result<WebSocketTarget> parse_websocket_target(std::string_view address) {
  WebSocketTarget target;
  // A fragment is never sent.
  address = address.substr(0, address.find('#'));
  std::string_view rest;
  if (address.starts_with("wss://")) {
    target.tls = true;
    rest = address.substr(6);
  } else if (address.starts_with("ws://")) {
    rest = address.substr(5);
  } else {
    return base::Error("not a WebSocket address: " + config::display_url(address));
  }
  const std::size_t path_start = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, path_start);
  target.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  if (target.path.front() == '?') target.path.insert(0, "/");
  // Userinfo is dropped here and reaches no field of the target.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return base::Error("bad IPv6 host in the server address");
    target.host = std::string(authority.substr(1, close - 1));
    // "[::1]:9" gives the host "::1" and the port "9". Without brackets the first colon starts the
    // port.
    if (authority.substr(close + 1).starts_with(":")) port = authority.substr(close + 2);
  } else {
    const std::size_t colon = authority.find(':');
    target.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (target.host.empty()) return base::Error("no host in the server address");
  target.port = port.empty() ? (target.tls ? "443" : "80") : std::string(port);
  return target;
}

}  // namespace norle::server
