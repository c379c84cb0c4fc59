/*
 * Cuts the path out of an address as a view into the caller's text, which must outlive the result.
 */
#include "url_path.h"

namespace flipledger {

std::string_view url_path(std::string_view url) {
  // Cut first, so a slash in "?next=/a" is not taken for the path.
  url = url.substr(0, url.find_first_of("?#"));
  const auto authority = url.find("://");
  const auto start = authority == std::string_view::npos ? 0 : authority + 3;
  const auto slash = url.find('/', start);
  return slash == std::string_view::npos ? std::string_view{} : url.substr(slash);
}

}  // namespace flipledger
