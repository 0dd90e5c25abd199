// POST /api/youtube/fetch-all: a channel's listing, merged from two languages.
#pragma once

#include "http/routes.h"

namespace catalog {

void post_fetch_all(const http::Request& request, const json_form::Json& body,
                    http::Reply& reply);

}  // namespace catalog
