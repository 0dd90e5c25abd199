#include "http/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <limits>
#include <string>
#include <thread>

#include "app/log.h"
#include "app/settings.h"
#include "http/handler.h"
#include "http/request_log.h"
#include "http/static_files.h"
#include "http/thread_cache.h"
#include "platform/socket_wait.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

enum class ReadOutcome {
  request,  // a whole request is ready
  done,     // nothing more to serve: the client closed or went quiet before a request began
  refused,  // the request was answered with an error or dropped; the connection ends
};

// The context of every connection's socket. Only blocking operations run on these sockets, so
// it is never run; it is never destroyed either, as detached connection threads may outlive
// any owner.
asio::io_context& socket_context() {
  static auto* context = new asio::io_context(1);
  return *context;
}

// One accepted connection, served on its own thread with blocking reads and writes. Each read
// first waits with a time limit (a blocking read on an Asio socket would wait for ever, whatever
// receive time-out the socket has).
class Connection {
 public:
  Connection(Handler handler, std::chrono::milliseconds read_timeout)
      : handler_(std::move(handler)), read_timeout_(read_timeout) {}

  tcp::socket& socket() { return socket_; }

  void serve() {
    beast::error_code ec;
    const auto remote = socket_.remote_endpoint(ec);
    client_ip_ = ec ? std::string("-") : remote.address().to_string();
    // Header block and body go out as separate writes, and events of a stream one by one: none
    // of them may wait for the client's acknowledgement of the one before.
    socket_.set_option(tcp::no_delay(true), ec);
    for (;;) {
      Request request;
      request.client_ip = client_ip_;
      if (read_request(request) != ReadOutcome::request) break;
      Reply reply([this](std::string_view bytes) { send(bytes); },
                  [&request](int code) {
                    log_access(request.client_ip, request.request_line, code);
                  });
      try {
        handler_(request, reply);
      } catch (const std::exception& e) {
        log_failure(client_ip_, request.request_line, e.what());
        break;
      } catch (...) {
        log_failure(client_ip_, request.request_line, "unknown failure");
        break;
      }
      if (!reply.keep_alive()) break;
    }
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

 private:
  void send(std::string_view bytes) {
    beast::error_code ec;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec) throw ClientGone("client went away: " + ec.message());
  }

  // Reads once into buffer_, waiting until `deadline` at most. The wait comes first, so the
  // blocking read that follows finds bytes (or the end) at once.
  beast::error_code read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 ||
        !platform::wait_readable(static_cast<std::uintptr_t>(socket_.native_handle()), left)) {
      return beast::error::timeout;
    }
    beast::error_code ec;
    const std::size_t got = socket_.read_some(buffer_.prepare(kReadChunkBytes), ec);
    buffer_.commit(got);
    return ec;
  }

  // `max_bytes` bounds everything parsed on the way (the parser's own header limit applies
  // only to what it has not consumed yet, and it consumes field by field).
  template <class Parser, class Done>
  beast::error_code parse_until(Parser& parser, Done done, bool progress_resets_deadline,
                                std::size_t max_bytes) {
    auto deadline = std::chrono::steady_clock::now() + read_timeout_;
    std::size_t parsed = 0;
    for (;;) {
      if (buffer_.size() > 0) {
        capture_request_line();
        beast::error_code ec;
        const std::size_t used = parser.put(buffer_.data(), ec);
        buffer_.consume(used);
        parsed += used;
        if (ec && ec != bhttp::error::need_more) return ec;
        if (parsed > max_bytes) return bhttp::error::header_limit;
        if (done()) return {};
        if (parsed + buffer_.size() > max_bytes) return bhttp::error::header_limit;
        if (!ec && used > 0) continue;  // body bytes may remain in the buffer
      }
      beast::error_code ec = read_some(deadline);
      if (ec == asio::error::eof) {
        if (!parser.got_some()) return bhttp::error::end_of_stream;
        return bhttp::error::partial_message;
      }
      if (ec) return ec;
      if (progress_resets_deadline) deadline = std::chrono::steady_clock::now() + read_timeout_;
    }
  }

  // The raw first line, kept for the log even when the request cannot be parsed.
  void capture_request_line() {
    if (line_captured_) return;
    const std::string_view data(static_cast<const char*>(buffer_.data().data()),
                                buffer_.size());
    const std::size_t end = data.find('\n');
    if (end == std::string_view::npos) {
      raw_line_.assign(data.substr(0, kMaxHeadBytes));
      return;
    }
    std::string_view line = data.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    raw_line_.assign(line);
    line_captured_ = true;
  }

  ReadOutcome read_request(Request& out) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    parser.body_limit(kMaxBodyBytes);
    raw_line_.clear();
    line_captured_ = false;

    beast::error_code ec =
        parse_until(parser, [&] { return parser.is_header_done(); }, false, kMaxHeadBytes);
    if (ec) return refuse(out, ec, buffer_.size() > 0 || parser.got_some());
    const auto& message = parser.get();
    out.method = std::string(message.method_string());
    out.target = std::string(message.target());
    out.request_line = out.method + " " + out.target + " HTTP/" +
                       std::to_string(message.version() / 10) + "." +
                       std::to_string(message.version() % 10);
    for (const auto& field : message) {
      out.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    }
    // Only a POST's body is read; other methods' bodies are of no use to any route.
    if (out.method == "POST" && !parser.is_done()) {
      ec = parse_until(parser, [&] { return parser.is_done(); }, true,
                       std::numeric_limits<std::size_t>::max());
      if (ec) return refuse(out, ec, true);
    }
    if (out.method == "POST") out.body = parser.release().body();
    return ReadOutcome::request;
  }

  // A request that could not be read whole: an error answer where one can still help, and a
  // line in the log whenever a request had begun.
  ReadOutcome refuse(Request& out, beast::error_code ec, bool begun) {
    if (ec == bhttp::error::end_of_stream || ec == asio::error::connection_reset ||
        (ec == beast::error::timeout && !begun)) {
      return ReadOutcome::done;  // idle or closed before a request began: nothing to say
    }
    out.request_line = raw_line_;
    if (out.method.empty()) out.method = raw_line_.substr(0, raw_line_.find(' '));
    if (ec == bhttp::error::partial_message) {
      log_failure(client_ip_, out.request_line, "connection closed in mid-request");
      return ReadOutcome::refused;
    }
    if (ec == bhttp::error::bad_content_length) {
      // As for any unusable Content-Length: no answer, a report in the log.
      log_failure(client_ip_, out.request_line, "bad Content-Length");
      return ReadOutcome::refused;
    }
    int code = 400;
    std::string message = "Bad request syntax";
    if (ec == beast::error::timeout) {
      code = 408, message = "Request timed out";
    } else if (ec == bhttp::error::header_limit) {
      code = 431, message = "Request header block too large";
    } else if (ec == bhttp::error::body_limit) {
      code = 413, message = "Request body too large";
    } else if (ec.category() != bhttp::make_error_code(bhttp::error::bad_method).category()) {
      // The socket failed, not the request: nobody to answer.
      log_failure(client_ip_, out.request_line, ec.message());
      return ReadOutcome::refused;
    }
    Reply reply([this](std::string_view bytes) { send(bytes); },
                [&out](int status) { log_access(out.client_ip, out.request_line, status); });
    try {
      send_error(out, reply, code, message);
    } catch (const ClientGone&) {
    }
    return ReadOutcome::refused;
  }

  const Handler handler_;
  const std::chrono::milliseconds read_timeout_;
  tcp::socket socket_{socket_context()};
  beast::flat_buffer buffer_;
  std::string client_ip_;
  std::string raw_line_;
  bool line_captured_ = false;
};

}  // namespace

struct Server::State {
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  Handler handler;
  std::chrono::milliseconds read_timeout;
};

Server::Server(int port, Handler handler, std::chrono::milliseconds read_timeout)
    : state_(std::make_unique<State>()) {
  state_->handler = handler ? std::move(handler) : Handler(handle_request);
  state_->read_timeout = read_timeout;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"),
                               static_cast<unsigned short>(port));
  tcp::acceptor& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol());
  // A restart right after the previous run must not wait for its connections' TIME_WAIT.
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
}

Server::~Server() = default;

int Server::port() const { return state_->acceptor.local_endpoint().port(); }

void Server::serve_forever() {
  for (;;) {
    auto connection = std::make_unique<Connection>(state_->handler, state_->read_timeout);
    beast::error_code ec;
    state_->acceptor.accept(connection->socket(), ec);
    if (ec) {
      // Out of descriptors or similar: let the pressure ease rather than spin.
      app::log_line("  [שגיאה] קבלת חיבור נכשלה: " + ec.message());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    try {
      run_on_own_thread([c = std::shared_ptr<Connection>(std::move(connection))] {
        // Nothing that goes wrong in a request may end the process.
        try {
          c->serve();
        } catch (...) {
        }
      });
    } catch (const std::system_error& e) {
      app::log_line(std::string("  [שגיאה] לא ניתן לפתוח תהליכון לחיבור: ") + e.what());
    }
  }
}

void Server::serve_in_background() {
  std::thread([this] { serve_forever(); }).detach();
}

void run_server() {
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(app::settings().port);
  } catch (const std::exception& e) {
    app::log_line("  [שגיאה] השרת לא יכול להאזין ב-127.0.0.1:" +
                  std::to_string(app::settings().port) + ": " + e.what());
    return;
  }
  server->serve_forever();
}

}  // namespace http
