// The signatures of route functions. A route writes exactly one answer on `reply`; failures it
// does not catch end only its request (the server logs them and closes the connection).
#pragma once

#include "common/json_form.h"
#include "http/reply.h"
#include "http/request.h"

namespace http {

// GET routes, and POST routes whose body is never decoded.
using PlainRoute = void (*)(const Request&, Reply&);
// POST routes behind the decoding step: `body` is the decoded body ({} for an empty body).
using BodyRoute = void (*)(const Request&, const json_form::Json& body, Reply&);

}  // namespace http
