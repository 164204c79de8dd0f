/*
 * Answers GraphQL requests that come over plain HTTP as OPTIONS, HEAD, GET or POST. OPTIONS, HEAD
 * and GET are answered within Serve, which then returns no exchange; POST returns an exchange that
 * takes the body piece by piece and answers at its end. A decoded request goes to the pipeline
 * together with an HttpAnswer, the sink that turns what the pipeline reports into status, body and
 * access-log record. Requests refused before the pipeline sees them are mostly answered through
 * AnswerError, with one error and no data.
 */
#include "endpoint/http_transports.h"

#include <optional>
#include <string>
#include <utility>

#include "endpoint/body_limit.h"
#include "endpoint/error_body.h"
#include "endpoint/messages.h"
#include "endpoint/query_string.h"
#include "endpoint/request_reader.h"
#include "support/access_log.h"
#include "support/json_reader.h"
#include "support/media_type.h"

namespace orv::endpoint {
namespace {

using runtime::Clock;

// The operation name the request asked for, until the operation chosen names itself.
void NoteRequestedName(server::Response& response, std::string_view name) {
  // The record is null when the access log is off. The name stays for requests that fail before an
  // operation is chosen; after that NoteOperation may replace it.
  if (support::AccessRecord* note = response.AccessNote()) note->operation_name.assign(name);
}

// Any non-empty Upgrade value counts, not only "websocket". GET and POST both decline such a
// request and leave it to the other transports or to the endpoint's 400.
bool HasUpgrade(const server::Request& request) {
  return !request.Header("Upgrade").empty();
}

bool IsJsonContentType(std::string_view content_type) {
  // The form nearly every client sends, without parsing it.
  if (content_type == messages::kJsonContentType) return true;
  // Takes the forms with parameters, such as "application/json; charset=utf-8", which the exact
  // comparison above misses. A value that does not parse counts as not JSON.
  std::optional<support::MediaType> parsed = support::ParseMediaType(content_type);
  return parsed && parsed->type == messages::kJsonContentType;
}

// Replaces whatever body was written before but leaves the headers alone, so a Content-Type set
// earlier still applies.
void AnswerError(server::Response& response, int status, std::string_view message) {
  NoteErrors(response, 1);
  response.SetStatus(status);
  response.Body().clear();
  AppendErrorBody(response.Body(), message);
}

// A query-string parameter that holds a JSON object: the object, nothing for
// an absent or empty parameter or JSON null, false for anything else.
bool DecodeObjectParameter(std::string_view query, std::string_view name,
                           std::optional<support::Object>& out) {
  std::optional<std::string> text = QueryParameter(query, name);
  if (!text || text->empty()) return true;
  support::JsonResult<support::Value> decoded = support::ParseJson(*text);
  if (!decoded.Ok()) return false;
  if (decoded.value.IsNull()) return true;
  support::Object* object = decoded.value.IfObject();
  if (object == nullptr) return false;
  // Only an object gets here: {"a":1} is moved out, while [1] has returned false above and null
  // has returned true with `out` untouched.
  out = std::move(*object);
  return true;
}

// Writes what the pipeline tells as the answer to an HTTP request.
class HttpAnswer : public ResponseSink {
 public:
  // Holds the response by reference, so the sink must not outlive it; here it is a local of the
  // function that calls the pipeline.
  explicit HttpAnswer(server::Response& response) : response_(response) {}

  // Lets operations of every kind run; GetAnswer overrides this to refuse some.
  bool Admit(const runtime::OperationContext& operation) override {
    NoteOperation(operation);
    return true;
  }
  // Only one response is ever asked for.
  bool WantsResponse() override { return !answered_; }

  void OnResponse(const runtime::Response& answer) override {
    Write(200, answer);
    answered_ = true;
  }

  // A run that produced no response still owes the client an answer, so an empty one is written
  // with status 200 and no errors.
  void OnRunEnd() override {
    if (!answered_) Write(200, runtime::Response{});
  }

  // An internal failure must carry at least one error, because the first is read without a check.
  // The other kinds keep their whole response.
  void OnFailure(FailureKind kind, const runtime::Response& answer) override {
    if (kind == FailureKind::kInternal) {
      // As the endpoint answers a failure that escapes a transport: the message alone.
      AnswerError(response_, FailureStatus(kind), answer.errors.front().message);
    } else {
      Write(FailureStatus(kind), answer);
    }
  }

 protected:
  void NoteOperation(const runtime::OperationContext& operation) {
    if (support::AccessRecord* note = response_.AccessNote()) {
      note->operation_type = gql::OperationTypeName(operation.operation->operation);
      // An operation without a name leaves the name noted from the request in place.
      if (!operation.operation->name.empty()) note->operation_name = operation.operation->name;
    }
  }

  server::Response& response_;

 private:
  // Clears the body before appending, so a second call would replace the first answer instead of
  // running two JSON documents together.
  void Write(int status, const runtime::Response& answer) {
    NoteErrors(response_, static_cast<int>(answer.errors.size()));
    response_.SetStatus(status);
    response_.Body().clear();
    AppendResponseBody(response_.Body(), answer);
  }

  // Set after a response is written; it keeps the pipeline from being asked for another and
  // OnRunEnd from overwriting the first.
  bool answered_ = false;
};

// The GET transport runs queries only.
class GetAnswer final : public HttpAnswer {
 public:
  using HttpAnswer::HttpAnswer;

  // The operation is noted before it is judged, so the log also names refused ones. A mutation or
  // subscription has its 406 written before false is returned.
  bool Admit(const runtime::OperationContext& operation) override {
    NoteOperation(operation);
    if (operation.operation->operation == gql::OperationType::kQuery) return true;
    AnswerError(response_, 406, messages::kGetOnlyQueries);
    return false;
  }
};

// Streams the body into the request reader; the answer comes at its end.
class PostExchange final : public server::Exchange {
 public:
  PostExchange(const Pipeline& pipeline, const RequestContext& context,
               const server::Request& request, std::uint64_t max_body_bytes,
               Clock::time_point read_start)
      : pipeline_(pipeline),
        context_(context),
        request_(request),
        read_start_(read_start),
        body_limit_(max_body_bytes) {}

  // The limit is counted first, so a piece that passes it never reaches the reader. False means no
  // more body is wanted, because the limit was passed, the JSON value is complete or it is
  // malformed; OnEnd finds out which.
  bool OnBody(std::string_view piece) override {
    return body_limit_.Take(piece.size()) && reader_.Feed(piece) == support::ReadState::kNeedMore;
  }

  void OnEnd(server::Response& response) override {
    // Must come before the reader's state is looked at: a body stopped at the limit leaves the
    // reader waiting and would otherwise be answered as bad JSON.
    if (body_limit_.Exceeded()) {
      RefuseTooLarge(response, pipeline_.Metrics());
      return;
    }
    // A reader still waiting is told that the input is over, so that its state is settled before
    // the check for failure.
    if (reader_.State() == support::ReadState::kNeedMore) reader_.Finish();
    if (reader_.State() == support::ReadState::kFailed) {
      std::string message(messages::kBodyNotDecoded);
      message.append(reader_.Error().description);
      AnswerError(response, 400, message);
      return;
    }
    std::optional<RawParams> params = reader_.TakeParams();
    if (!params) {
      // A body of JSON null carries no request at all. It is answered as a
      // failure would be, but not reported: nothing failed in the server.
      AnswerError(response, 422, messages::kInternalSystemError);
      return;
    }
    params->headers.fields = request_.Fields();
    // Runs from the creation of the exchange to the end of the body, so it includes the time spent
    // waiting for the client to send.
    params->read_time = {read_start_, Clock::now()};
    ServeOperation(pipeline_, context_, std::move(*params), response);
  }

 private:
  const Pipeline& pipeline_;
  // Owned by the endpoint's GuardedExchange, which declares it before this exchange and so
  // destroys it after.
  const RequestContext& context_;
  const server::Request& request_;
  Clock::time_point read_start_;
  BodyLimit body_limit_;
  // The request's "headers" member is replaced by its real header fields.
  RequestReader reader_{false};
};

}  // namespace

void NoteTransport(server::Response& response, std::string_view transport) {
  if (support::AccessRecord* note = response.AccessNote()) note->transport = transport;
}

// Sets the count rather than adding to it: the answer written last decides.
void NoteErrors(server::Response& response, int errors) {
  if (support::AccessRecord* note = response.AccessNote()) note->errors = errors;
}

// HEAD is claimed here because GetTransport matches "GET" exactly; it thus gets 405 instead of
// "transport not supported".
bool OptionsTransport::Supports(const server::Request& request) const {
  return request.Method() == "OPTIONS" || request.Method() == "HEAD";
}

server::ExchangePtr OptionsTransport::Serve(RequestContext&, const server::Request& request,
                                            server::Response& response) const {
  response.SetTransport(support::RequestTransport::kOptions);
  if (request.Method() == "OPTIONS") {
    response.SetHeader("Allow", messages::kAllowedMethods);
    // The endpoint has already added the allowed origin before asking the transports, so only the
    // headers particular to a preflight are added here.
    if (cors_.Enabled() && cors_.IsAllowedPreflight(request)) {
      CorsPolicy::AddPreflightHeaders(request, response);
    }
    response.SetStatus(200);
  } else {
    response.SetStatus(405);
  }
  return nullptr;
}

bool GetTransport::Supports(const server::Request& request) const {
  return request.Method() == "GET" && !HasUpgrade(request);
}

server::ExchangePtr GetTransport::Serve(RequestContext& context, const server::Request& request,
                                        server::Response& response) const {
  // Set before anything can fail: the 400 answers below, and the endpoint's answer to an escaped
  // failure, keep this header.
  response.SetHeader("Content-Type", messages::kJsonContentType);
  response.SetTransport(support::RequestTransport::kGet);
  NoteTransport(response, "GET");
  const Clock::time_point read_start = Clock::now();
  const std::string_view query = request.RawQuery();
  RawParams params;
  // An absent parameter reads as an empty string, so a missing query is not refused here but left
  // to the pipeline.
  params.query = QueryParameter(query, "query").value_or(std::string());
  params.operation_name = QueryParameter(query, "operationName").value_or(std::string());
  // Variables are decoded before extensions, so a request with both malformed is told about its
  // variables.
  if (!DecodeObjectParameter(query, "variables", params.variables)) {
    AnswerError(response, 400, messages::kVariablesNotDecoded);
    return nullptr;
  }
  if (!DecodeObjectParameter(query, "extensions", params.extensions)) {
    AnswerError(response, 400, messages::kExtensionsNotDecoded);
    return nullptr;
  }
  params.read_time = {read_start, Clock::now()};
  params.headers.fields = request.Fields();
  NoteRequestedName(response, params.operation_name);
  GetAnswer answer(response);
  // The sink lives on this stack frame, so the pipeline must be done with it when Serve returns.
  pipeline_.Serve(context.ToContext(), std::move(params), answer);
  return nullptr;
}

// A POST with another content type is declined here, which lets the multipart transport, later in
// the default order, look at it.
bool PostTransport::Supports(const server::Request& request) const {
  return request.Method() == "POST" && !HasUpgrade(request) &&
         IsJsonContentType(request.Header("Content-Type"));
}

server::ExchangePtr PostTransport::Serve(RequestContext& context, const server::Request& request,
                                         server::Response& response) const {
  response.SetHeader("Content-Type", messages::kJsonContentType);
  response.SetTransport(support::RequestTransport::kPost);
  // Judged from the request's head, before an exchange exists. A body that proves too long only
  // while it arrives is caught by PostExchange.
  if (BodyLimit(max_body_bytes_).RefusesHead(request)) {
    RefuseTooLarge(response, pipeline_.Metrics());
    return nullptr;
  }
  NoteTransport(response, "POST");
  return server::MakeExchange<PostExchange>(request, pipeline_, context, request, max_body_bytes_,
                                            Clock::now());
}

void ServeOperation(const Pipeline& pipeline, const RequestContext& context, RawParams params,
                    server::Response& response) {
  // Has to precede the move of `params` into the pipeline below.
  NoteRequestedName(response, params.operation_name);
  HttpAnswer answer(response);
  pipeline.Serve(context.ToContext(), std::move(params), answer);
}

}  // namespace orv::endpoint
