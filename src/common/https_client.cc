#include "common/https_client.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

namespace https {

namespace {

// Redirect chains longer than this are a loop or a misconfigured server, never a real download.
constexpr long kMaxRedirects = 10;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw Error("curl_global_init failed");
  });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where curl's callbacks leave what they learnt. The callbacks run on the calling thread, inside
// curl_easy_perform, and must not let an exception cross libcurl's C frames: they park it here.
struct Transfer {
  using Clock = std::chrono::steady_clock;

  CURL* handle = nullptr;
  std::chrono::seconds idle_limit{0};
  bool connected = false;
  bool idle_too_long = false;
  Clock::time_point last_data;
  std::size_t max_body = 0;
  std::size_t received = 0;
  std::string status_line;  // of the latest response, redirects included
  bool started = false;
  bool rejected_status = false;
  std::exception_ptr failure;
  const std::function<void()>* on_start = nullptr;
  std::function<void(const char*, std::size_t)> sink;
};

long response_code(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

bool is_success(long code) { return code >= 200 && code <= 299; }

// "HTTP Error 404: Not Found", the reason taken from the status line when the server sent one
// (HTTP/2 has none).
std::string status_description(long code, const std::string& status_line) {
  std::string text = "HTTP Error " + std::to_string(code);
  auto first = status_line.find(' ');
  auto second = first == std::string::npos ? first : status_line.find(' ', first + 1);
  if (second != std::string::npos) {
    std::string reason = status_line.substr(second + 1);
    while (!reason.empty() &&
           (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
      reason.pop_back();
    if (!reason.empty()) text += ": " + reason;
  }
  return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  transfer->last_data = Transfer::Clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) transfer->status_line.assign(line);
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  transfer->last_data = Transfer::Clock::now();
  try {
    long code = response_code(transfer->handle);
    // A redirect's own body is never content; followed redirects do not reach here anyway.
    if (code >= 300 && code <= 399) return n;
    if (!is_success(code)) {
      transfer->rejected_status = true;
      return 0;
    }
    if (transfer->max_body != 0 && n > transfer->max_body - transfer->received) {
      throw Error("response body larger than " + std::to_string(transfer->max_body) + " bytes");
    }
    transfer->received += n;
    if (!transfer->started) {
      transfer->started = true;
      if (*transfer->on_start) (*transfer->on_start)();
    }
    transfer->sink(data, n);
    return n;
  } catch (...) {
    transfer->failure = std::current_exception();
    return 0;
  }
}

// Bounds each wait for data once the connection stands (its set-up has a time-out of its own).
// curl's low-speed check would notice a stall only after its speed average has decayed, seconds
// later than the limit; curl calls this at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  auto now = Transfer::Clock::now();
  if (!transfer->connected) {
    curl_off_t ready = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
    if (ready == 0) return 0;
    transfer->connected = true;
    transfer->last_data = now;
  }
  if (now - transfer->last_data <= transfer->idle_limit) return 0;
  transfer->idle_too_long = true;
  return 1;
}

template <typename T>
void set(CURL* handle, CURLoption option, T value) {
  CURLcode code = curl_easy_setopt(handle, option, value);
  if (code != CURLE_OK) throw Error(curl_easy_strerror(code));
}

void perform(const std::string& url, const Options& options, const std::function<void()>& on_start,
             std::function<void(const char*, std::size_t)> sink) {
  global_init();
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) throw Error("curl_easy_init failed");
  CURL* h = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& header : options.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr) throw Error("out of memory");
    headers.release();
    headers.reset(grown);
  }

  Transfer transfer;
  transfer.handle = h;
  transfer.max_body = options.max_body;
  transfer.idle_limit = std::chrono::seconds(options.timeout_seconds);
  transfer.on_start = &on_start;
  transfer.sink = std::move(sink);
  char error_buffer[CURL_ERROR_SIZE] = {};

  set(h, CURLOPT_URL, url.c_str());
  set(h, CURLOPT_HTTPGET, 1L);
  set(h, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for name look-ups
  set(h, CURLOPT_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(h, CURLOPT_FOLLOWLOCATION, 1L);
  set(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  set(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) set(h, CURLOPT_CAINFO, options.ca_file.c_str());
  set(h, CURLOPT_CONNECTTIMEOUT, options.timeout_seconds);
  set(h, CURLOPT_NOPROGRESS, 0L);
  set(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(h, CURLOPT_XFERINFODATA, &transfer);
  if (options.max_body != 0) {
    set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
  }
  set(h, CURLOPT_HTTPHEADER, headers.get());
  set(h, CURLOPT_ERRORBUFFER, error_buffer);
  set(h, CURLOPT_HEADERFUNCTION, &on_header);
  set(h, CURLOPT_HEADERDATA, &transfer);
  set(h, CURLOPT_WRITEFUNCTION, &on_body);
  set(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(h);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  long status = response_code(h);
  bool redirect = status >= 300 && status <= 399;
  if (transfer.rejected_status || (status != 0 && !is_success(status) && !redirect) ||
      (code == CURLE_OK && !is_success(status))) {
    throw Error(status_description(status, transfer.status_line));
  }
  if (transfer.idle_too_long) {
    throw Error("no data received for " + std::to_string(options.timeout_seconds) + " seconds");
  }
  if (code == CURLE_FILESIZE_EXCEEDED) {
    throw Error("response body larger than " + std::to_string(options.max_body) + " bytes");
  }
  if (code != CURLE_OK) {
    throw Error(error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code));
  }
  if (!transfer.started && on_start) on_start();  // an empty body
}

}  // namespace

std::string get(const std::string& url, const Options& options) {
  std::string body;
  perform(url, options, {}, [&](const char* data, std::size_t n) { body.append(data, n); });
  return body;
}

void get_pieces(const std::string& url, const Options& options, std::size_t piece_size,
                const std::function<void()>& on_start,
                const std::function<void(std::string_view)>& on_piece) {
  if (piece_size == 0) throw std::invalid_argument("piece_size must be positive");
  // curl hands over whatever arrived; the caller wants fixed pieces, so at most one is held here.
  std::string piece;
  piece.reserve(piece_size);
  perform(url, options, on_start, [&](const char* data, std::size_t n) {
    while (n > 0) {
      std::size_t take = std::min(n, piece_size - piece.size());
      piece.append(data, take);
      data += take;
      n -= take;
      if (piece.size() == piece_size) {
        on_piece(piece);
        piece.clear();
      }
    }
  });
  if (!piece.empty()) on_piece(piece);
}

}  // namespace https
