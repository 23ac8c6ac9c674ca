/*
 * Writes string literals and reads one flat object in a single pass. ReadFlatObject drives a
 * Reader, whose position only moves forward, and returns nullopt at the first thing that does not
 * fit, so a caller gets a whole object or none. Blanks are skipped before each token, while those
 * inside a string are kept.
 */
#include "transports/http/json.h"

namespace remote::http {

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, because a signed char would make UTF-8 bytes negative and so send them down the
    // control character branch below.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || c == '<' || c == '>' || c == '&' || byte == 0x7F) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

namespace {

// Holds a view, so the text must outlive it. A failed string or number leaves the position where
// it stopped; the caller has to give up, not try another reading.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool take(char c) {
    blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool end() {
    blanks();
    return at_ == text_.size();
  }
  // The end of the text gives '\0', which starts no value, so the caller's next read fails without
  // a check of its own.
  char peek() {
    blanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }

  // A string; \uXXXX escapes of ASCII only (the actions need no more).
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          // One check for all four digits, so the loop below can read without looking for the end.
          if (at_ + 4 > text_.size()) return std::nullopt;
          unsigned value = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            value <<= 4;
            if (h >= '0' && h <= '9')
              value |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
              value |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              value |= static_cast<unsigned>(h - 'A' + 10);
            else
              return std::nullopt;
          }
          if (value > 0x7F) return std::nullopt;
          out += static_cast<char>(value);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // A whole number of at most 15 digits, optionally negative.
  std::optional<JsonValue> number() {
    blanks();
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    const std::size_t count = at_ - digits;
    // "0" and "-5" pass; "-" and "007" do not. Fifteen digits fit in 64 bits, so stoll cannot
    // overflow. Of "1.5" only the 1 is read here, and the point then fails in ReadFlatObject.
    if (count == 0 || count > 15 || (count > 1 && text_[digits] == '0')) return std::nullopt;
    JsonValue value;
    value.text = std::string(text_.substr(start, at_ - start));
    value.number = std::stoll(value.text);
    return value;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> ReadFlatObject(std::string_view text) {
  Reader reader(text);
  std::map<std::string, JsonValue> members;
  if (!reader.take('{')) return std::nullopt;
  if (!reader.take('}')) {
    do {
      // A name must follow every comma, so {"a":1,} fails here.
      std::optional<std::string> name = reader.string();
      if (!name || !reader.take(':')) return std::nullopt;
      JsonValue value;
      if (reader.peek() == '"') {
        std::optional<std::string> string = reader.string();
        if (!string) return std::nullopt;
        value.isString = true;
        value.text = std::move(*string);
      } else {
        std::optional<JsonValue> number = reader.number();
        if (!number) return std::nullopt;
        value = std::move(*number);
      }
      // emplace leaves an existing entry alone and reports false, which is how a repeated name is
      // caught.
      if (!members.emplace(std::move(*name), std::move(value)).second) return std::nullopt;
    } while (reader.take(','));
    if (!reader.take('}')) return std::nullopt;
  }
  if (!reader.end()) return std::nullopt;
  return members;
}

}  // namespace remote::http
