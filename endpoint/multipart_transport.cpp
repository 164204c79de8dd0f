/*
 * Serves GraphQL requests sent as multipart forms, decoding the body while it arrives and then
 * running the operation found in it. Serve settles what the request head alone can decide and
 * returns null with the answer already written; otherwise it returns an exchange that takes the
 * body through OnBody and answers in OnEnd. The exchange is itself the form's sink: the form hands
 * it the parameters first, then each file, which goes into the variables of those same parameters.
 */
#include "endpoint/multipart_transport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "endpoint/body_limit.h"
#include "endpoint/error_body.h"
#include "endpoint/http_transports.h"
#include "endpoint/multipart_messages.h"
#include "support/media_type.h"

namespace orv::endpoint {
namespace {

class MultipartExchange final : public server::Exchange, private MultipartSink {
 public:
  MultipartExchange(const Pipeline& pipeline, const RequestContext& context,
                    const server::Request& request, std::string_view boundary,
                    std::optional<std::uint64_t> declared_length, MultipartLimits limits,
                    std::uint64_t max_body_bytes, runtime::Clock::time_point read_start)
      : pipeline_(pipeline),
        context_(context),
        request_(request),
        read_start_(read_start),
        body_limit_(max_body_bytes),
        form_(boundary, declared_length, limits, *this) {}

  // The && keeps a piece that the body limit turns down away from the form.
  bool OnBody(std::string_view piece) override {
    return body_limit_.Take(piece.size()) && form_.Feed(piece);
  }

  void OnEnd(server::Response& response) override {
    // Checked before the form is finished: the form never saw the piece that went over, so its own
    // verdict could be about a cut-off body.
    if (body_limit_.Exceeded()) {
      RefuseTooLarge(response, pipeline_.Metrics());
      return;
    }
    form_.Finish();
    // The rest of an oversized body is not worth reading: the connection goes.
    if (form_.LimitExceeded()) response.SetHeader("Connection", "close");
    if (form_.Failure()) {
      response.SetStatus(422);
      NoteErrors(response, 1);
      AppendErrorBody(response.Body(), *form_.Failure());
      return;
    }
    // Set once the form is done, because TakeOperations replaces params_ whole and would wipe
    // fields set earlier.
    params_.headers.fields = request_.Fields();
    params_.read_time = {read_start_, runtime::Clock::now()};
    ServeOperation(pipeline_, context_, std::move(params_), response);
  }

 private:
  void TakeOperations(RawParams params) override { params_ = std::move(params); }

  // Needs TakeOperations to have run, since it writes into the variables of params_. Each call
  // makes its own Upload, so a file mapped to two paths ends up as two Uploads with a reader each.
  std::optional<support::Error> Place(std::string_view key, std::string_view path,
                                      FormFile file) override {
    auto upload = std::make_shared<Upload>();
    upload->content = std::move(file.content);
    upload->file_name = std::move(file.file_name);
    upload->size = file.size;
    upload->content_type = std::move(file.content_type);
    return PlaceUpload(params_.variables, key, path,
                       support::Value(std::shared_ptr<const support::Opaque>(std::move(upload))));
  }

  const Pipeline& pipeline_;
  const RequestContext& context_;
  const server::Request& request_;
  runtime::Clock::time_point read_start_;
  BodyLimit body_limit_;
  // The uploads' readers live in params_, the temporary files in form_: both
  // go with the exchange, which the server drops once the answer is made,
  // or without one when the client leaves.
  RawParams params_;
  // Declared after params_ and so destroyed before it: the parameters the sink calls write to
  // exist for as long as the form does.
  MultipartForm form_;
};

}  // namespace

// Compares the media type without its parameters, so a form lacking a boundary is accepted here
// and answered 422 in Serve.
bool MultipartTransport::Supports(const server::Request& request) const {
  if (request.Method() != "POST" || !request.Header("Upgrade").empty()) return false;
  const std::optional<support::MediaType> type =
      support::ParseMediaType(request.Header("Content-Type"));
  return type && type->type == "multipart/form-data";
}

server::ExchangePtr MultipartTransport::Serve(RequestContext& context,
                                              const server::Request& request,
                                              server::Response& response) const {
  response.SetHeader("Content-Type", "application/json");
  response.SetTransport(support::RequestTransport::kMultipart);
  NoteTransport(response, "multipart");
  const runtime::Clock::time_point read_start = runtime::Clock::now();
  // Comes before the upload limit, so a length above both gets this refusal and not the status 200
  // answer below.
  if (BodyLimit(max_body_bytes_).RefusesHead(request)) {
    RefuseTooLarge(response, pipeline_.Metrics());
    return nullptr;
  }
  const std::optional<std::uint64_t> declared_length = DeclaredLength(request);
  // A length equal to the limit passes. A chunked body has no length to test and is held to the
  // limit by the form.
  if (declared_length && *declared_length > limits_.upload_limit) {
    // Refused before a byte is read, and with the status left at 200.
    NoteErrors(response, 1);
    AppendErrorBody(response.Body(), messages::kMultipartTooLarge);
    return nullptr;
  }
  const std::optional<support::MediaType> type =
      support::ParseMediaType(request.Header("Content-Type"));
  const std::string* boundary = type ? type->Parameter("boundary") : nullptr;
  if (boundary == nullptr || boundary->empty() ||
      boundary->find_first_of("\r\n") != std::string::npos) {
    response.SetStatus(422);
    NoteErrors(response, 1);
    AppendErrorBody(response.Body(), messages::kMultipartUnreadable);
    return nullptr;
  }
  return server::MakeExchange<MultipartExchange>(request, pipeline_, context, request, *boundary,
                                                 declared_length, limits_, max_body_bytes_,
                                                 read_start);
}

}  // namespace orv::endpoint
