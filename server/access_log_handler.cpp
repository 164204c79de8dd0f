/*
 * Each request gets an entry that is written to the log once its answer is complete. Serve
 * finishes it at once when the inner handler returns no exchange; otherwise a wrapping exchange
 * carries it through the body. Meanwhile the response points at the entry's record for notes.
 */
#include "server/access_log_handler.h"

#include <chrono>
#include <utility>

namespace orv::server {
namespace {

// One request's line, filled as the request goes.
class Entry {
 public:
  Entry(support::AccessLog& log, const Request& request)
      : log_(log), request_(request), start_(std::chrono::steady_clock::now()) {
    record_.time = std::chrono::system_clock::now();
  }

  support::AccessRecord& Record() { return record_; }

  void Finish(const Response& response) {
    record_.remote_address = request_.RemoteAddress();
    record_.method = request_.Method();
    record_.path = request_.Path();
    record_.traceparent = request_.Header("traceparent");
    record_.status = response.Status();
    // A HEAD answer whose Body() holds 500 bytes is logged with 0, as none of them are sent.
    const bool body_sent = request_.Method() != "HEAD" && record_.status >= 200 &&
                           record_.status != 204 && record_.status != 304;
    record_.bytes = body_sent ? response.Body().size() : 0;
    record_.duration = std::chrono::steady_clock::now() - start_;
    log_.Write(record_);
  }

 private:
  support::AccessLog& log_;
  const Request& request_;
  std::chrono::steady_clock::time_point start_;
  support::AccessRecord record_;
};

class LoggedExchange final : public Exchange {
 public:
  LoggedExchange(ArenaPtr<Entry> entry, ExchangePtr inner)
      : entry_(std::move(entry)), inner_(std::move(inner)) {}

  bool OnBody(std::string_view piece) override { return inner_->OnBody(piece); }

  void OnEnd(Response& response) override {
    // Runs first, since it may still set the status and body that Finish reads.
    inner_->OnEnd(response);
    entry_->Finish(response);
  }

 private:
  ArenaPtr<Entry> entry_;  // outlives inner_, which may have noted into it
  ExchangePtr inner_;
};

}  // namespace

ExchangePtr AccessLogHandler::Serve(const Request& request, Response& response) const {
  ArenaPtr<Entry> entry = MakeArenaObject<Entry>(request, log_, request);
  response.SetAccessNote(&entry->Record());
  ExchangePtr inner = inner_.Serve(request, response);
  // The entry dies on return without a line, so the response must drop its pointer to the record.
  if (response.TakenOver()) {
    response.SetAccessNote(nullptr);
    return inner;
  }
  if (!inner) {
    entry->Finish(response);
    response.SetAccessNote(nullptr);
    return nullptr;
  }
  // The note stays set here, as the entry lives on in the exchange.
  return MakeExchange<LoggedExchange>(request, std::move(entry), std::move(inner));
}

}  // namespace orv::server
