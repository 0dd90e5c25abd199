// Writes one answer on a connection, byte for byte as the routes order it. The status line is
// always "HTTP/1.0", followed by the Server and Date headers; writing the status line also
// writes the request's access line to the log. Everything written goes to the socket at once
// (no buffering), so streamed answers reach the client as they are written.
// A Reply belongs to its connection's thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/json_form.h"

namespace http {

// Thrown by a Reply write when the client has gone away.
struct ClientGone : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Reply {
 public:
  // `send` writes raw bytes to the client and throws ClientGone on failure;
  // `access_log` receives the status code when the status line is written.
  Reply(std::function<void(std::string_view)> send, std::function<void(int)> access_log);

  void status(int code);  // status line, Server, Date; logs the access line
  void header(std::string_view name, std::string_view value);
  void end_headers();
  void write(std::string_view bytes);

  bool started() const { return started_; }
  // True once a route wrote "Connection: keep-alive": the server then keeps the connection.
  bool keep_alive() const { return keep_alive_; }

 private:
  std::function<void(std::string_view)> send_;
  std::function<void(int)> access_log_;
  std::string head_;  // the header block being built, sent at end_headers()
  bool started_ = false;
  bool keep_alive_ = false;
};

// The standard reason phrase of a status code ("OK", "Not Found", ...).
std::string_view reason_phrase(int code);

// The three cross-origin headers, in their order.
void cors_headers(Reply& reply);

// One-line JSON answer: status, Content-Type, Content-Length in bytes, cross-origin headers, body.
void send_json(Reply& reply, const json_form::Json& value, int status = 200);

}  // namespace http
