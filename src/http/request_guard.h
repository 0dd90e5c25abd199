// Keeps other web pages from driving the server. It listens on loopback only, yet any site the
// user visits can send simple cross-site requests to it, and a site can rebind its own name to
// 127.0.0.1. Only requests addressed to this server by its own names, and for the JSON
// interface only those from the interface's own origin, are let through.
#pragma once

#include <string_view>

#include "http/request.h"

namespace http {

enum class GuardVerdict {
  pass,
  foreign_host,    // Host is not localhost:<port> or 127.0.0.1:<port> (or is missing)
  foreign_origin,  // an /api/ request that a browser marks as coming from another origin
};

// Pure: looks only at the request's method, target and headers. The origin test does not apply
// to OPTIONS, whose preflight answer grants nothing to another origin.
GuardVerdict check_request(const Request& request, int port);

// The text of the 403 answer's `error`.
std::string_view refusal_text(GuardVerdict verdict);

}  // namespace http
