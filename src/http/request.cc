/*
 * Case-insensitive header-name matching for the request's header map, and the lookup of one
 * header's value.
 */
#include "http/request.h"

#include <algorithm>
#include <cctype>

namespace http {

// Compares with tolower on unsigned byte values, so "host" and "Host" are the same key.
bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
      });
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x,
                                                                                unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Returns a copy; an absent header and an empty one both give "".
std::string Request::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

}  // namespace http
