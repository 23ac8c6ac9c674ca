#include "transports/http/request_reader.h"

#include <llhttp.h>

#include "instrument/text.h"

namespace remote::http {

namespace {

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Fields that a request carries once: a second one that differs makes the request ambiguous.
constexpr std::string_view kSingleFields[] = {"origin", "content-type", "expect"};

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
  bool inField = false;
  std::size_t fieldLength = 0;

  static RequestReader& Of(llhttp_t* parser) { return *static_cast<RequestReader*>(parser->data); }
  static Parser& Self(llhttp_t* parser) { return *Of(parser).parser_; }

  // Every piece of the head counts against kMaxHead; a field line costs its CR LF and colon too.
  static int Head(RequestReader& reader, std::size_t length) {
    reader.head_ += length;
    if (reader.head_ > kMaxHead) return reader.fail(431, "A request's head is limited to 8 KiB");
    return 0;
  }
  // Chunk extensions and trailer fields count against kMaxFraming.
  static int Framing(RequestReader& reader, std::size_t length) {
    reader.framing_ += length;
    if (reader.framing_ > kMaxFraming)
      return reader.fail(413, "A chunked body's framing is limited to 4 KiB");
    return 0;
  }
  static int Begin(llhttp_t* parser) {
    RequestReader& reader = Of(parser);
    reader.started_ = true;
    reader.inBody_ = false;
    reader.continueWanted_ = false;
    reader.head_ = 0;
    reader.framing_ = 0;
    reader.inValue_ = false;
    reader.request_ = Request{};
    Self(parser).inField = false;
    return 0;
  }
  static int Url(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    reader.request_.target.append(at, length);
    return Head(reader, length);
  }
  static int Field(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    Parser& self = Self(parser);
    if (!self.inField) {
      self.inField = true;
      self.fieldLength = 0;
      reader.inValue_ = false;
      reader.beforeValue_ = false;
      reader.lineEndBeforeValue_ = false;
      if (!reader.inBody_) reader.request_.headers.emplace_back();
      if ((reader.inBody_ ? Framing(reader, 4) : Head(reader, 4)) != 0) return -1;
    }
    self.fieldLength += length;
    reader.fieldEnd_ = at + length;
    reader.fieldRun_ = reader.run_;
    if (reader.inBody_) return Framing(reader, length);
    for (std::size_t i = 0; i < length; ++i) reader.request_.headers.back().first += Lower(at[i]);
    return Head(reader, length);
  }
  static int FieldComplete(llhttp_t* parser) {
    Parser& self = Self(parser);
    self.inField = false;
    Of(parser).beforeValue_ = true;
    if (self.fieldLength == 0) return Of(parser).fail(400, "A field line has no name");
    return 0;
  }
  static int Value(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    // A value comes in pieces where the bytes came in pieces: each then starts where the one
    // before ended, or at the start of the next bytes when that one ended with its bytes. A
    // piece that starts anywhere else follows a line end inside the value: a field folded over
    // lines, which is refused rather than read in a way the sender may not mean. A value
    // folded before its first piece has a line end between its colon and that piece; and as
    // llhttp skips the blanks before a value, a first piece that starts with one follows a
    // line end too.
    bool onwards = false;
    if (reader.inValue_)
      onwards = reader.valueRun_ == reader.run_ ? at == reader.valueEnd_
                                                : reader.valueAtRunEnd_ && at == reader.runBegin_;
    else
      onwards = length == 0 ||  // an empty value, which llhttp gives after its line end
                (!reader.lineEndBeforeValue_ && !reader.lineEndBefore(at) && at[0] != ' ' &&
                 at[0] != '\t');
    if (!onwards) return reader.fail(400, "A field value folded over lines is not read here");
    reader.beforeValue_ = false;
    reader.inValue_ = true;
    reader.valueEnd_ = at + length;
    reader.valueRun_ = reader.run_;
    reader.valueAtRunEnd_ = at + length == reader.runEnd_;
    if (reader.inBody_) return Framing(reader, length);
    reader.request_.headers.back().second.append(at, length);
    return Head(reader, length);
  }
  static int ValueComplete(llhttp_t* parser) {
    Of(parser).inValue_ = false;
    return 0;
  }
  static int HeadersComplete(llhttp_t* parser) {
    RequestReader& reader = Of(parser);
    Request& request = reader.request_;
    reader.inBody_ = true;
    for (auto& header : request.headers) header.second = Trimmed(header.second);
    request.method = llhttp_method_name(static_cast<llhttp_method_t>(parser->method));
    if (parser->http_major != 1)
      return reader.fail(505, "This server reads HTTP/1.1 and HTTP/1.0 requests");
    request.minor = parser->http_minor;
    // The announced length is refused before any of the body is held.
    if ((parser->flags & F_CONTENT_LENGTH) && parser->content_length > kMaxBody)
      return reader.fail(413, "A request's body is limited to 16 KiB");

    int hosts = 0;
    for (const auto& [name, value] : request.headers) {
      if (name == "host") {
        if (++hosts > 1) return reader.fail(400, "A request names its host once");
        request.host = value;
        request.hostGiven = true;
      }
      for (const std::string_view single : kSingleFields)
        if (name == single && *request.header(name) != value)
          return reader.fail(400, "A request gives its " + name + " once");
      if (name == "transfer-encoding") {
        // A request of HTTP/1.0 has no chunked body: its length cannot be told.
        if (request.minor == 0)
          return reader.fail(400, "An HTTP/1.0 request has no transfer coding");
        std::size_t from = 0;
        while (from <= value.size()) {
          std::size_t comma = value.find(',', from);
          if (comma == std::string::npos) comma = value.size();
          if (Lowered(Trimmed(std::string_view(value).substr(from, comma - from))) != "chunked")
            return reader.fail(501, "Only the chunked transfer coding is read here");
          from = comma + 1;
        }
      }
    }
    if (const std::string* expect = request.header("expect")) {
      if (Lowered(*expect) != "100-continue")
        return reader.fail(417, "Only 100-continue is expected here");
      // An HTTP/1.0 client knows no interim answer.
      reader.continueWanted_ =
          request.minor >= 1 && ((parser->flags & F_CHUNKED) || parser->content_length > 0);
    }
    if (parser->method == HTTP_CONNECT) return reader.fail(501, "CONNECT is not served here");
    // The protocol stays HTTP/1.1 whatever the request offers to switch to: no 101 is sent.
    parser->upgrade = 0;

    // An absolute-form target ("http://127.0.0.1:8080/x"): its authority is the host.
    const std::size_t scheme = request.target.find("://");
    if (!request.target.empty() && request.target.front() != '/' && request.target != "*") {
      if (scheme == std::string::npos || scheme == 0)
        return reader.fail(400, "The request's target is neither a path nor a URL");
      request.absolute = true;
      request.scheme = Lowered(std::string_view(request.target).substr(0, scheme));
      const std::string rest = request.target.substr(scheme + 3);
      const std::size_t path = rest.find_first_of("/?");
      request.host = rest.substr(0, path);
      request.target = path == std::string::npos ? "/" : rest.substr(path);
      if (request.target.front() == '?') request.target.insert(0, "/");
    }
    request.keepAlive = llhttp_should_keep_alive(parser) != 0;
    return 0;
  }
  static int Body(llhttp_t* parser, const char* at, std::size_t length) {
    RequestReader& reader = Of(parser);
    if (reader.request_.body.size() + length > kMaxBody)
      return reader.fail(413, "A request's body is limited to 16 KiB");
    reader.request_.body.append(at, length);
    return 0;
  }
  // A chunk's size line and the line end after its data.
  static int ChunkHeader(llhttp_t* parser) { return Framing(Of(parser), 5); }
  static int Extension(llhttp_t* parser, const char*, std::size_t length) {
    return Framing(Of(parser), length);
  }
  static int ExtensionComplete(llhttp_t* parser) { return Framing(Of(parser), 1); }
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
    settings.on_header_field_complete = FieldComplete;
    settings.on_header_value = Value;
    settings.on_header_value_complete = ValueComplete;
    settings.on_headers_complete = HeadersComplete;
    settings.on_body = Body;
    settings.on_chunk_header = ChunkHeader;
    settings.on_chunk_extension_name = Extension;
    settings.on_chunk_extension_value = Extension;
    settings.on_chunk_extension_name_complete = ExtensionComplete;
    settings.on_chunk_extension_value_complete = ExtensionComplete;
    settings.on_message_complete = Complete;
    llhttp_init(&parser, HTTP_REQUEST, &settings);
    parser.data = &reader;
  }
};

RequestReader::RequestReader() : parser_(std::make_unique<Parser>(*this)) {}

RequestReader::~RequestReader() = default;

int RequestReader::fail(int status, std::string text) {
  if (failure_ == 0) {
    failure_ = status;
    failureText_ = std::move(text);
  }
  return -1;
}

bool RequestReader::takeContinue() {
  const bool wanted = continueWanted_ && state_ == State::More;
  continueWanted_ = false;
  return wanted;
}

RequestReader::State RequestReader::feed(std::string_view bytes) {
  if (state_ != State::More) {
    // Held until the request before them is answered; a request is at most kMaxRequest, so a
    // peer that goes on sending meanwhile is cut off there.
    if (state_ == State::Complete) {
      kept_.append(bytes);
      if (kept_.size() > kMaxRequest) {
        kept_.clear();
        fail(400, "Requests are sent one after the other's answer is read");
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
  taken_ = 0;
  llhttp_resume(&parser_->parser);
  std::string kept;
  kept.swap(kept_);
  return run(kept);
}

bool RequestReader::lineEndBefore(const char* at) const {
  for (const char* c = fieldRun_ == run_ ? fieldEnd_ : runBegin_; c < at; ++c)
    if (*c == '\r' || *c == '\n') return true;
  return false;
}

RequestReader::State RequestReader::run(std::string_view bytes) {
  if (bytes.empty()) return state_;
  ++run_;
  runBegin_ = bytes.data();
  runEnd_ = bytes.data() + bytes.size();
  const llhttp_errno_t error = llhttp_execute(&parser_->parser, bytes.data(), bytes.size());
  // Between a field's colon and its value at the end of these bytes: a line end there is seen
  // now, while the bytes are at hand.
  if (beforeValue_ && lineEndBefore(runEnd_)) lineEndBeforeValue_ = true;
  if (error == HPE_OK) {
    // Whatever llhttp reads without a word to say (line ends, separators) counts too.
    taken_ += bytes.size();
    if (taken_ > kMaxRequest) {
      fail(413, "A request is limited to 28 KiB");
      state_ = State::Failed;
    }
    return state_;
  }
  if (error == HPE_PAUSED && state_ == State::Complete) {
    const char* stop = llhttp_get_error_pos(&parser_->parser);
    const std::size_t used = stop == nullptr ? bytes.size() : stop - bytes.data();
    kept_.assign(bytes.substr(used));
    return state_;
  }
  if (failure_ == 0) fail(400, "This is not an HTTP/1.1 request");
  state_ = State::Failed;
  return state_;
}

}  // namespace remote::http
