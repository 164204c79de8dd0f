/*
 * Sends requests through an Endpoint built from an OptionsTransport and a JsonTransport whose
 * failure point the test picks, then checks the answer and what was logged. Ask plays the server:
 * it calls Serve, feeds the body to the exchange, ends it, and gathers status, headers, body and
 * stderr into an Answer. The tests cover the choice of transport, the answer when none fits, and
 * exceptions thrown at each step of an exchange.
 */
#include "endpoint/endpoint.h"
#include "endpoint/http_transports.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::endpoint {
namespace {

constexpr char kInternalError[] = R"({"errors":[{"message":"internal system error"}],"data":null})";

// Where in its work a transport fails.
enum class FailAt { kNowhere, kServe, kBody, kEnd };

class JsonTransport final : public Transport {
 public:
  explicit JsonTransport(FailAt fail_at) : fail_at_(fail_at) {}
  bool Supports(const server::Request& request) const override {
    return request.Method() == "POST";
  }
  server::ExchangePtr Serve(RequestContext& context, const server::Request& request,
                            server::Response& response) const override {
    response.SetHeader("Content-Type", "application/json");
    if (fail_at_ == FailAt::kServe) throw std::runtime_error("failed in serve");
    // Body's constructor takes only the last two arguments; the request is for MakeExchange
    // itself.
    return server::MakeExchange<Body>(request, context, fail_at_);
  }

 private:
  class Body final : public server::Exchange {
   public:
    Body(RequestContext& context, FailAt fail_at) : context_(context), fail_at_(fail_at) {}
    bool OnBody(std::string_view) override {
      if (fail_at_ == FailAt::kBody) throw std::runtime_error("failed in body");
      return true;
    }
    void OnEnd(server::Response& response) override {
      // A logic_error where the other steps throw runtime_error, so the expected answer cannot
      // hang on one exception type.
      if (fail_at_ == FailAt::kEnd) throw std::logic_error("failed at end");
      // The operation start was noted before this transport was chosen.
      const bool started = context_.operation_start.time_since_epoch().count() != 0;
      response.Body() = started ? "{}" : "no start";
    }

   private:
    // Held by reference, so the context has to live until OnEnd has run, which Ask calls after the
    // endpoint's Serve has returned.
    RequestContext& context_;
    FailAt fail_at_;
  };
  FailAt fail_at_;
};

struct Answer {
  int status;
  std::string content_type;
  std::string allow;
  std::string body;
  std::string log;
};

Answer Ask(FailAt fail_at, const char* method, const char* body = "") {
  std::vector<std::unique_ptr<Transport>> transports;
  transports.push_back(std::make_unique<OptionsTransport>());
  transports.push_back(std::make_unique<JsonTransport>(fail_at));
  const Endpoint endpoint(std::move(transports));

  server::Request request;
  EXPECT_TRUE(request.SetRequestLine(method, "/query", 11));
  server::Response response;
  // Capturing starts before Serve because a transport can already throw there, and goes on until
  // the Answer is built, since OnBody and OnEnd can fail too.
  testing::internal::CaptureStderr();
  server::ExchangePtr exchange = endpoint.Serve(request, response);
  if (exchange) {
    // The second piece goes in only if the first was accepted, but OnEnd runs either way.
    if (exchange->OnBody(body)) exchange->OnBody(body);
    exchange->OnEnd(response);
  }
  return {response.Status(), std::string(response.Header("Content-Type")),
          std::string(response.Header("Allow")), response.Body(),
          testing::internal::GetCapturedStderr()};
}

TEST(EndpointTest, TransportsServeInOrder) {
  const Answer post = Ask(FailAt::kNowhere, "POST", "x");
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, "{}");
  EXPECT_EQ(post.log, "");

  const Answer options = Ask(FailAt::kNowhere, "OPTIONS");
  EXPECT_EQ(options.status, 200);
  EXPECT_EQ(options.allow, "OPTIONS, GET, POST");
  EXPECT_EQ(options.body, "");

  // JsonTransport takes only POST, so a HEAD answered with 405 instead of 400 was taken by
  // OptionsTransport.
  const Answer head = Ask(FailAt::kNowhere, "HEAD");
  EXPECT_EQ(head.status, 405);
  EXPECT_EQ(head.allow, "");
  EXPECT_EQ(head.body, "");
}

TEST(EndpointTest, RequestNoTransportTakes) {
  // Lower-case "options" is in the list because methods are compared with case: it must not reach
  // OptionsTransport.
  for (const char* method : {"PUT", "DELETE", "PATCH", "options", "BREW"}) {
    const Answer answer = Ask(FailAt::kNowhere, method);
    EXPECT_EQ(answer.status, 400) << method;
    // No Content-Type: the server labels this body as plain text.
    EXPECT_EQ(answer.content_type, "") << method;
    EXPECT_EQ(answer.body, R"({"errors":[{"message":"transport not supported"}],"data":null})");
  }
}

TEST(EndpointTest, EscapedFailureBecomesInternalSystemError) {
  const struct {
    FailAt fail_at;
    const char* text;
  } cases[] = {
      {FailAt::kServe, "failed in serve"},
      {FailAt::kBody, "failed in body"},
      {FailAt::kEnd, "failed at end"},
  };
  // The log is compared by prefix, as the call stack varies: "failed in body" has 14 characters,
  // so the first 16 must be that text and two line breaks.
  for (const auto& c : cases) {
    const Answer answer = Ask(c.fail_at, "POST", "x");
    EXPECT_EQ(answer.status, 422) << c.text;
    EXPECT_EQ(answer.content_type, "application/json") << c.text;
    EXPECT_EQ(answer.body, kInternalError) << c.text;
    // The failure's text, a line break, an empty line, then the call stack.
    EXPECT_EQ(answer.log.substr(0, std::string(c.text).size() + 2), std::string(c.text) + "\n\n")
        << answer.log;
    EXPECT_NE(answer.log.find("orv::endpoint::"), std::string::npos) << answer.log;
  }
}

}  // namespace
}  // namespace orv::endpoint
