/*
 * Performs a single GET through libcurl and maps status codes to text. Each call makes its own
 * handle, header list and reply, so the state shared between calls is just the one-time library
 * setup. Proxy settings are looked up in the environment first and handed to the handle
 * explicitly. After the transfer the status decides the result: without one the call fails, with
 * one the reply is returned even if its body was cut short.
 */
#include "platform_http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "norle/config/env.h"

namespace norle::server {
namespace {

struct StatusPhrase {
  long code;
  std::string_view phrase;
};

constexpr StatusPhrase kStatusPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// The flag makes the global setup run once even when several threads make their first request
// together; the others wait until it has finished.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl calls this for each piece of the body as it arrives, so it appends. It must return the
// number of bytes it was given, since any other count makes libcurl abort the transfer with a
// write error.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The order of the names is their precedence: the first one that has a value ends the search.
std::optional<std::string> first_env(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (std::optional<std::string> value = config::env_value(name)) return value;
  }
  return std::nullopt;
}

// The proxy for `url` from the environment; empty for none.
std::string proxy_for(std::string_view url) {
  std::optional<std::string> proxy;
  // The scheme picks the pair of variables, and the general pair is tried after it. With just
  // HTTP_PROXY and ALL_PROXY set, an https URL therefore uses ALL_PROXY and an http URL uses
  // HTTP_PROXY.
  if (url.starts_with("https:")) {
    proxy = first_env({"https_proxy", "HTTPS_PROXY"});
  } else {
    proxy = first_env({"http_proxy", "HTTP_PROXY"});
  }
  if (!proxy) proxy = first_env({"all_proxy", "ALL_PROXY"});
  return proxy.value_or(std::string());
}

}  // namespace

// Looks the code up in the table, so 404 gives "404 Not Found", while a code without an entry,
// such as 599, gives "599 <unknown status code>".
std::string http_status_text(long status) {
  for (const StatusPhrase& known : kStatusPhrases) {
    if (known.code == status) {
      return std::to_string(status) + " " + std::string(known.phrase);
    }
  }
  return std::to_string(status) + " <unknown status code>";
}

base::Result<HttpReply> http_get_with_bearer(const std::string& url, std::string_view token,
                                             std::chrono::seconds limit) {
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return base::Error("the HTTP client could not be made");
  const std::string authorization = "Authorization: Bearer " + std::string(token);
  // libcurl copies the string into the list but does not copy the list into the handle, so the
  // list has to stay alive until the transfer is over.
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, authorization.c_str()));
  const std::string proxy = proxy_for(url);
  const std::string no_proxy = first_env({"no_proxy", "NO_PROXY"}).value_or(std::string());
  HttpReply reply;
  // Starts zeroed, so that an empty first byte afterwards means libcurl left no detailed message.
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would not go well with other threads
  // in the process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // libcurl wants milliseconds as a long, so 30 seconds become 30000. Zero would mean no limit at
  // all.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count() * 1000));
  // Set even when empty: an empty string tells libcurl to use no proxy, whereas leaving the option
  // out would let it look up the proxy variables by itself.
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  if (!no_proxy.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode code = curl_easy_perform(c);
  // Read before the result code is judged, because a transfer that failed midway may already have
  // received its status.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code != CURLE_OK) {
    std::string text =
        error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    // A timeout before any status line leaves 0 here and fails the call. If status 200 and half of
    // the body came first, the caller gets 200, that half and the reason in body_error.
    if (reply.status == 0) return base::Error(std::move(text));
    reply.body_error = std::move(text);
  }
  return reply;
}

}  // namespace norle::server
