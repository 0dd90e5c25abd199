// The request handler: the request guard, then dispatch by method and exact target to the
// route that owns it, the JSON decoding of POST bodies, the preflight answer and the static
// files. Runs on the connection's thread; shares nothing of its own.
#pragma once

#include "http/reply.h"
#include "http/request.h"

namespace http {

// Writes the answer to one request whose body (for POST) has been read whole. A POST to a
// target that no route takes gets no answer at all: `reply` stays unstarted and the server
// closes the connection. Failures of a route propagate to the caller.
void handle_request(const Request& request, Reply& reply);

}  // namespace http
