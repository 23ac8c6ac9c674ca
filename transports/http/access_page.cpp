/*
 * Places the access block and its script tag right after the page's first main tag line. An empty
 * block or a page without that line leaves the page unchanged.
 */
#include "transports/http/access_page.h"

#include "transports/http/page_files.h"

namespace remote::http {

std::string_view AccessScript() { return page::kAccess; }

std::string WithAccess(std::string page, const std::string& block) {
  if (block.empty()) return page;
  const std::string main = "<main>\n";
  const std::size_t at = page.find(main);
  if (at == std::string::npos) return page;
  page.insert(at + main.size(), block + "<script src=\"/access.js\" defer></script>\n");
  return page;
}

}  // namespace remote::http
