/*
 * Checks that the handler answers every tried method with status 200 and the text of a Playground
 * built from the same title and endpoint.
 */
#include "page/playground_handler.h"

#include <gtest/gtest.h>

namespace orv::page {
namespace {

TEST(PlaygroundHandlerTest, EveryRequestGetsThePage) {
  const PlaygroundHandler handler("GraphQL playground", "/query");
  const Playground playground("GraphQL playground", "/query");
  for (const char* method : {"GET", "POST", "PUT", "HEAD"}) {
    server::Request request;
    // The target differs from the "/query" endpoint on purpose: the path and query must not affect
    // the answer.
    ASSERT_TRUE(request.SetRequestLine(method, "/anything?x=1", 11));
    request.AddField("Content-Type", "application/json");
    server::Response response;
    EXPECT_EQ(handler.Serve(request, response), nullptr);
    EXPECT_EQ(response.Status(), 200);
    EXPECT_EQ(response.HeaderLines(), "Content-Type: text/html\r\n");
    EXPECT_EQ(response.Body(), playground.Text());
  }
}

}  // namespace
}  // namespace orv::page
