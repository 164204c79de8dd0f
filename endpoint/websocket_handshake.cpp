/*
 * Decides whether an HTTP request may become a WebSocket connection and builds the answer either
 * way. CheckUpgrade goes through the headers, method and origin and gives the first reason to
 * refuse, which Refuse turns into a plain-text response. For a request that passes,
 * ChooseSubprotocol picks from the client's offers and SwitchingProtocols writes the answer's
 * header block around the AcceptKey digest. Nothing is kept between calls; the parsing helpers
 * return views into the request's own text.
 */
#include "endpoint/websocket_handshake.h"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <new>

#include "endpoint/error_body.h"
#include "endpoint/websocket_messages.h"
#include "support/logger.h"

namespace orv::endpoint {
namespace {

namespace texts = websocket_messages;

// Fixed by RFC 6455: the client computes the same digest, so with any other value it rejects the
// handshake.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (!IsDigit(c)) {
      return false;
    }
  }
  return true;
}

// The host (with port) of a URL as the Origin header carries it
// ("http://example.com:8080" gives "example.com:8080"); empty for a URL
// without an authority ("null", "file:/x"); nothing when the URL is
// malformed, which never counts as the same origin.
std::optional<std::string_view> UrlHost(std::string_view url) {
  // The fragment goes first, so control characters after a '#' do not make the URL malformed.
  url = url.substr(0, url.find('#'));
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::nullopt;
    }
  }
  std::string_view rest = url;
  bool has_scheme = false;
  if (!url.empty() && IsAsciiLetter(url.front())) {
    for (std::size_t i = 1; i < url.size(); ++i) {
      const char c = url[i];
      if (c == ':') {
        rest = url.substr(i + 1);
        has_scheme = true;
        break;
      }
      // Such a character before any colon means there is no scheme, and `rest` stays the whole
      // URL.
      if (!IsAsciiLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
        break;
      }
    }
  } else if (!url.empty() && url.front() == ':') {
    return std::nullopt;  // a scheme separator without a scheme
  }
  rest = rest.substr(0, rest.find('?'));
  if (rest.substr(0, 2) != "//" || (!has_scheme && rest.substr(0, 3) == "///")) {
    return std::string_view();
  }
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find('/'));
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  // The port, if any, is digits only; an IPv6 literal sits in brackets.
  std::string_view after_name = host;
  // The colons inside an IPv6 literal are not port separators, so only what follows the bracket is
  // looked at: "[::1]:8080" leaves ":8080".
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    after_name = host.substr(close + 1);
    if (!after_name.empty() && after_name.front() != ':') {
      return std::nullopt;
    }
  } else {
    const std::size_t colon = host.rfind(':');
    after_name = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
  }
  // `after_name` still starts with its colon here. A colon with nothing after it passes, since
  // AllDigits holds for empty text.
  if (!after_name.empty() && !AllDigits(after_name.substr(1))) {
    return std::nullopt;
  }
  return host;
}

// The host the request is sent to: the authority of an absolute target, else
// the Host header.
std::string_view RequestHost(const server::Request& request) {
  const std::string_view target = request.Target();
  // A target such as "example.com:443" reads as scheme "example.com" without an authority, so its
  // host is empty and the Host header is used.
  if (!target.empty() && target.front() != '/' && target != "*") {
    if (const std::optional<std::string_view> host = UrlHost(target); host && !host->empty()) {
      return *host;
    }
  }
  return request.Header("Host");
}

bool SameOrigin(const server::Request& request) {
  // Clients other than browsers need not send an Origin, so its absence is no reason to refuse.
  if (!request.HasHeader("Origin")) {
    return true;
  }
  // An origin without a host ("null", "file:///") is never the same origin.
  const std::optional<std::string_view> host = UrlHost(request.Header("Origin"));
  // The port is part of the comparison and no default is filled in: "example.com" and
  // "example.com:80" differ.
  return host && !host->empty() && server::EqualsIgnoreCase(*host, RequestHost(request));
}

}  // namespace

// Looks through every field of that name, since a list header may be repeated, and through each
// comma-separated item without regard to case. "keep-alive, Upgrade" therefore matches "upgrade"
// on its second item.
bool HeaderHasToken(const server::Request& request, std::string_view name, std::string_view token) {
  for (const server::HeaderField& field : request.Fields()) {
    if (!server::EqualsIgnoreCase(field.name, name)) {
      continue;
    }
    std::string_view value = field.value;
    for (;;) {
      const std::size_t comma = value.find(',');
      if (server::EqualsIgnoreCase(Trim(value.substr(0, comma)), token)) {
        return true;
      }
      if (comma == std::string_view::npos) {
        break;
      }
      value.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The order of the checks decides which status and reason a request with several faults gets. An
// empty result means the upgrade may go ahead.
std::optional<Refusal> CheckUpgrade(const server::Request& request, const CorsPolicy& cors) {
  if (!HeaderHasToken(request, "Connection", "upgrade")) {
    return Refusal{400, texts::kNoConnectionUpgrade};
  }
  if (!HeaderHasToken(request, "Upgrade", "websocket")) {
    return Refusal{400, texts::kNoUpgradeWebsocket};
  }
  if (request.Method() != "GET") {
    return Refusal{405, texts::kMethodNotGet};
  }
  if (!HeaderHasToken(request, texts::kVersionField, texts::kVersion)) {
    return Refusal{400, texts::kUnsupportedVersion};
  }
  // The CORS policy is asked only about an origin that differs from the request's host.
  if (!SameOrigin(request) && !cors.Allows(request.Header("Origin"))) {
    return Refusal{403, texts::kOriginNotAllowed};
  }
  if (request.Header("Sec-Websocket-Key").empty()) {
    return Refusal{400, texts::kMissingKey};
  }
  return std::nullopt;
}

void Refuse(server::Response& response, const Refusal& refusal) {
  response.SetStatus(refusal.status);
  response.SetHeader("Content-Type", texts::kPlainText);
  response.SetHeader(texts::kVersionField, texts::kVersion);
  response.SetHeader("X-Content-Type-Options", texts::kNoSniff);
  std::string& body = response.Body();
  // Drops whatever the body held before, so the status text comes first.
  body.clear();
  switch (refusal.status) {
    case 403:
      body.append("Forbidden");
      break;
    case 405:
      body.append("Method Not Allowed");
      break;
    // Covers the 400 refusals, and any status without a case of its own.
    default:
      body.append("Bad Request");
      break;
  }
  body.push_back('\n');
  support::Logf(texts::kUnableToUpgradeLog, texts::kResponseWriterKind, refusal.reason);
  AppendErrorBody(body, texts::kUnableToUpgrade);
}

// The client's order does not decide: kGraphqlWs wins wherever it stands in the list, and
// kGraphqlTransportWs is taken only after the whole list has gone by without it. Names must match
// exactly, including case. No result means that neither was offered.
std::optional<Subprotocol> ChooseSubprotocol(const server::Request& request) {
  const std::string_view offers = Trim(request.Header("Sec-Websocket-Protocol"));
  if (offers.empty()) {
    return std::nullopt;
  }
  bool transport_ws = false;
  std::string_view rest = offers;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view offer = Trim(rest.substr(0, comma));
    if (offer == texts::kGraphqlWs) {
      return Subprotocol::kGraphqlWs;
    }
    if (offer == texts::kGraphqlTransportWs) {
      transport_ws = true;
    }
    if (comma == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(comma + 1);
  }
  if (transport_ws) {
    return Subprotocol::kGraphqlTransportWs;
  }
  return std::nullopt;
}

// The digest covers the key's text as it was sent, not its decoded bytes, followed directly by
// kGuid. SHA-1 gives 20 bytes, which base64 turns into 28 characters.
std::string AcceptKey(std::string_view key) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  const bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                  EVP_DigestUpdate(context, key.data(), key.size()) == 1 &&
                  EVP_DigestUpdate(context, kGuid.data(), kGuid.size()) == 1 &&
                  EVP_DigestFinal_ex(context, digest.data(), &digest_size) == 1;
  // Freed before the check, so that the throw below does not leak it; OpenSSL accepts null here.
  EVP_MD_CTX_free(context);
  if (!ok) {
    throw std::bad_alloc();  // the digest fails only when memory runs out
  }
  // Base64 writes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a terminating
  // NUL, hence the extra byte. The returned length leaves the NUL out.
  std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> encoded{};
  const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest_size));
  return std::string(reinterpret_cast<const char*>(encoded.data()),
                     static_cast<std::size_t>(length));
}

std::string SwitchingProtocols(std::string_view key, std::optional<Subprotocol> protocol) {
  std::string answer(texts::kSwitchingProtocols);
  // The key goes straight after the constant, which must therefore end where the accept header's
  // value begins.
  answer.append(AcceptKey(key)).append("\r\n");
  // Without an agreed subprotocol the field is left out, because a client fails the connection
  // when the answer names one it did not offer.
  if (protocol) {
    answer.append(texts::kProtocolField).append(SubprotocolName(*protocol)).append("\r\n");
  }
  // The empty line ends the header block; the client takes what follows as WebSocket frames.
  answer.append("\r\n");
  return answer;
}

}  // namespace orv::endpoint
