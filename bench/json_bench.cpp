// The JSON work of every POST: decoding the request body and writing the
// response. Figures in bytes per second of JSON read or written.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "endpoint/request_reader.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace {

using orv::support::ReadState;

// The smallest case, one human with its friends and no variables. The raw literal keeps the
// backslashes before the quotes, so the decoder has JSON escapes to undo inside the query text.
constexpr std::string_view kTypicalBody =
    R"({"query":"query { human(id: \"pelvar\") { id name friends { name } } }"})";

constexpr std::string_view kBodyWithVariables =
    R"({"operationName":"Friends","query":"query Friends($id: ID!, $withFriends: Boolean = true) )"
    R"({ human(id: $id) { id name friends @include(if: $withFriends) { id name } } }",)"
    R"("variables":{"id":"pelvar","withFriends":true,"limit":25,"ratio":0.75,"tags":["a","b","c"],)"
    R"("filter":{"name":"P\u00e9lvar","since":"2024-01-01T00:00:00Z"}},)"
    R"("extensions":{"persistedQuery":{"version":1,)"
    R"("sha256Hash":"ecf4edb46db40b5132295c0291d62fb65d6759a9eedfa4d5d612dd5ec54a6b38"}}})";

// Feeds the body to a new reader in each iteration, so no state carries over. chunk must be above
// zero, or the offset would never advance. substr clips the last piece: 40,000 bytes in pieces of
// 16,384 arrive as 16,384, 16,384 and 7,232.
void DecodeOnce(benchmark::State& state, std::string_view body, std::size_t chunk) {
  for (auto _ : state) {
    orv::endpoint::RequestReader reader;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
      if (reader.Feed(body.substr(at, chunk)) != ReadState::kNeedMore) break;
    }
    // Finish is called only when the reader still wants input after the last piece; a reader that
    // has already settled is left as it is.
    if (reader.State() == ReadState::kNeedMore) reader.Finish();
    auto params = reader.TakeParams();
    benchmark::DoNotOptimize(params);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_DecodeTypicalPost(benchmark::State& state) {
  DecodeOnce(state, kTypicalBody, kTypicalBody.size());
}
BENCHMARK(BM_DecodeTypicalPost);

void BM_DecodePostWithVariables(benchmark::State& state) {
  DecodeOnce(state, kBodyWithVariables, kBodyWithVariables.size());
}
BENCHMARK(BM_DecodePostWithVariables);

// A 1 MiB body (a long query text and a large variables object) fed in the
// 16 KiB pieces a socket read gives.
void BM_DecodeLargeBodyInChunks(benchmark::State& state) {
  std::string body = R"({"query":")";
  // The C++ escapes leave a backslash before each quote in the body, without which the first quote
  // would end the JSON string.
  while (body.size() < (512u << 10))
    body += "human(id: \\\"pelvar\\\") { id name friends { name } } ";
  body += R"(","variables":{"list":[)";
  for (int i = 0; body.size() < (1u << 20); ++i) {
    body += R"({"id":")" + std::to_string(i) + R"(","score":)" + std::to_string(i) + ".5},";
  }
  // Each list element above ends in a comma, so an empty object closes the list as valid JSON.
  body += "{}]}}";
  DecodeOnce(state, body, 16 << 10);
}
BENCHMARK(BM_DecodeLargeBodyInChunks);

// The typical answer written the way the response writer does: members and
// punctuation appended, strings through the escaper.
void BM_WriteTypicalResponse(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    out += R"({"data":{"human":{"id":)";
    orv::support::AppendJsonString(out, "pelvar");
    out += R"(,"name":)";
    orv::support::AppendJsonString(out, "Pelvar Anthelm");
    out += R"(,"friends":[)";
    const std::string_view friends[] = {"Quorin Dask", "Mirella Voss", "Tobin <Ash> & Co"};
    for (std::size_t i = 0; i < std::size(friends); ++i) {
      if (i != 0) out.push_back(',');
      out += R"({"name":)";
      orv::support::AppendJsonString(out, friends[i]);
      out.push_back('}');
    }
    out += "]}}}";
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts bytes written: out still holds the last iteration's text here, and each
  // iteration writes the same one.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteTypicalResponse);

void BM_EscapeText(benchmark::State& state) {
  std::string text;
  while (text.size() < 4096) text += "Plain words, \"quotes\", caf\xc3\xa9, <tags> & a line\n";
  std::string out;
  for (auto _ : state) {
    out.clear();
    orv::support::AppendJsonString(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts the bytes of the unescaped input, not those of the output.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeText);

void BM_WriteValue(benchmark::State& state) {
  // Parsed once outside the loop, so that only the writing is timed.
  const auto value = orv::support::ParseJson(kBodyWithVariables).value;
  std::string out;
  for (auto _ : state) {
    out.clear();
    orv::support::AppendJson(out, value, {.sort_keys = true});
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteValue);

}  // namespace
