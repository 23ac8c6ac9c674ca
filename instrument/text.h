// Small text helpers of the SCPI language and the ways in to it: ASCII case folding (headers,
// level words, HTTP's field names and host names are case-insensitive) and quoting a piece of the
// line, cut to a bounded excerpt, in an error's detail.
#pragma once

#include <string>
#include <string_view>

namespace remote {

inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = Lower(c);
  return lowered;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// How much of the offending text an error's detail repeats: enough to find the place, while a
// connection's 32 queued errors stay small whatever the line held.
inline constexpr std::size_t kMaxExcerpt = 100;

// The text, or its first kMaxExcerpt characters and "..." where it is cut.
inline std::string Excerpt(std::string_view text) {
  if (text.size() <= kMaxExcerpt) return std::string(text);
  std::string cut(text.substr(0, kMaxExcerpt));
  cut += "...";
  return cut;
}

inline std::string Quoted(std::string_view text) { return '\'' + Excerpt(text) + '\''; }

}  // namespace remote
