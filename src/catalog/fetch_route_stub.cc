// Placeholder answers until the module lands.
#include "catalog/fetch_route.h"

namespace catalog {

void post_fetch_all(const http::Request&, const json_form::Json&, http::Reply& reply) {
  http::send_json(reply, {{"error", "not available yet"}}, 501);
}

}  // namespace catalog
