/*
 * Answers the fetch route: reads the body, logs the request and runs the two-language fetch. It
 * then sends either the channel record with 200 or an error object with 400.
 */
#include "catalog/fetch_route.h"

#include "app/log.h"
#include "catalog/channel_fetch.h"
#include "catalog/fetch_request.h"

namespace catalog {

void post_fetch_all(const http::Request&, const json_form::Json& body, http::Reply& reply) {
  FetchRequest request;
  try {
    request = read_fetch_request(body);
  } catch (const BadRequest& e) {
    // Only BadRequest is answered here; a failure to start the tool propagates to the caller.
    return http::send_json(reply, {{"error", e.what()}}, 400);
  }
  app::log_line("\n[שליפה] " + request.url);
  app::log_line("         מביא עד " + request.max_episodes + " סרטונים אחרונים...");

  FetchResult result = fetch_channel_with_ytdlp(request.url, request.max_episodes);
  if (!result.record) {
    app::log_line("  [שגיאה] שליפה נכשלה: " + result.error);
    return http::send_json(reply, {{"error", result.error}}, 400);
  }
  const json_form::Json& title = (*result.record)["title"];
  const std::string title_text =
      title.is_string() ? title.get<std::string>() : json_form::dump_line(title);
  app::log_line("  [הצלחה] '" + title_text + "' — נמצאו " +
                std::to_string((*result.record)["episodes"].size()) + " סרטונים");
  http::send_json(reply, *result.record, 200);
}

}  // namespace catalog
