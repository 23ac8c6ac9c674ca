#include "transports/http/request_reader.h"

#include <llhttp.h>

#include "instrument/text.h"

namespace remote::http {

namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [field, value] : headers)
    if (field == name) return &value;
  return nullptr;
}

// llhttp's parser and its callbacks, which reach the reader through the parser's data.
struct RequestReader::Parser {
  llhttp_t parser;
  llhttp_settings_t settings;

  static RequestReader& Of(llhttp_t* parser) { return *static_cast<RequestReader*>(parser->data); }

  // Every piece of the head counts against kMaxHead; a field line costs its CR LF and colon too.
  static int Head(RequestReader& reader, std::size_t length) {
    reader.head_ += length;
    if (reader.head_ > kMaxHead) {
      reader.failure_ = 431;
      return -1;
    }
    return 0;
  }
  static int Begin(llhttp_t* parser) {
    RequestReader& reader = Of(parser);
    reader.started_ = true;
    reader.head_ = 0;
    reader.inValue_ = false;
    reader.request_ = Request{};
    return 0;
  }
  static int Url(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    reader.request_.target.append(at, length);
    return Head(reader, length);
  }
  static int Field(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    if (reader.inValue_ || reader.request_.headers.empty()) {
      reader.request_.headers.emplace_back();
      reader.inValue_ = false;
      if (Head(reader, 4) != 0) return -1;
    }
    for (std::size_t i = 0; i < length; ++i) reader.request_.headers.back().first += Lower(at[i]);
    return Head(reader, length);
  }
  static int Value(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    reader.inValue_ = true;
    reader.request_.headers.back().second.append(at, length);
    return Head(reader, length);
  }
  static int HeadersComplete(llhttp_t* parser) {
    RequestReader& reader = Of(parser);
    for (auto& header : reader.request_.headers) header.second = Trimmed(header.second);
    reader.request_.method = llhttp_method_name(static_cast<llhttp_method_t>(parser->method));
    if (parser->http_major != 1) {
      reader.failure_ = 505;
      return -1;
    }
    // The announced length is refused before any of the body is held.
    if ((parser->flags & F_CONTENT_LENGTH) && parser->content_length > kMaxBody) {
      reader.failure_ = 413;
      return -1;
    }
    reader.request_.keepAlive = llhttp_should_keep_alive(parser) != 0;
    return 0;
  }
  static int Body(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    if (reader.request_.body.size() + length > kMaxBody) {
      reader.failure_ = 413;
      return -1;
    }
    reader.request_.body.append(at, length);
    return 0;
  }
  static int Complete(llhttp_t* parser) {
    RequestReader& reader = Of(parser);
    reader.request_.keepAlive = llhttp_should_keep_alive(parser) != 0;
    reader.state_ = State::Complete;
    reader.started_ = false;
    return HPE_PAUSED;  // one request at a time: the rest waits for next()
  }

  explicit Parser(RequestReader& reader) {
    llhttp_settings_init(&settings);
    settings.on_message_begin = Begin;
    settings.on_url = Url;
    settings.on_header_field = Field;
    settings.on_header_value = Value;
    settings.on_headers_complete = HeadersComplete;
    settings.on_body = Body;
    settings.on_message_complete = Complete;
    llhttp_init(&parser, HTTP_REQUEST, &settings);
    parser.data = &reader;
  }
};

RequestReader::RequestReader() : parser_(std::make_unique<Parser>(*this)) {}

RequestReader::~RequestReader() = default;

RequestReader::State RequestReader::feed(std::string_view bytes) {
  if (state_ != State::More) {
    // Held until the request before them is answered; a request is at most head and body, so
    // a peer that goes on sending meanwhile is cut off there.
    if (state_ == State::Complete) {
      kept_.append(bytes);
      if (kept_.size() > kMaxHead + kMaxBody) {
        kept_.clear();
        failure_ = 400;
        state_ = State::Failed;
      }
    }
    return state_;
  }
  return run(bytes);
}

RequestReader::State RequestReader::next() {
  if (state_ != State::Complete) return state_;
  state_ = State::More;
  request_ = Request{};
  llhttp_resume(&parser_->parser);
  std::string kept;
  kept.swap(kept_);
  return run(kept);
}

RequestReader::State RequestReader::run(std::string_view bytes) {
  if (bytes.empty()) return state_;
  const llhttp_errno_t error = llhttp_execute(&parser_->parser, bytes.data(), bytes.size());
  if (error == HPE_OK) return state_;
  if (error == HPE_PAUSED && state_ == State::Complete) {
    const char* stop = llhttp_get_error_pos(&parser_->parser);
    const std::size_t used = stop == nullptr ? bytes.size() : stop - bytes.data();
    kept_.assign(bytes.substr(used));
    return state_;
  }
  if (failure_ == 0) failure_ = 400;
  state_ = State::Failed;
  return state_;
}

}  // namespace remote::http
