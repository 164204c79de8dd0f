/*
 * Holds the storage behind requests and responses. A Request copies its method, target, decoded
 * path and fields into one string and remembers offsets, from which the views are rebuilt whenever
 * that string moves. The server clears it, sets the request line, then adds fields. A Response
 * keeps its header fields as finished lines, so lookups and deletions walk that text instead of a
 * map.
 */
#include "server/http.h"

#include <algorithm>
#include <cstring>

#include "server/upgrade.h"

namespace orv::server {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of a leading "scheme:" (with the colon), or 0 when there is none.
std::size_t SchemeLength(std::string_view target) {
  if (target.empty() || !IsAlpha(target[0])) return 0;
  for (std::size_t i = 1; i < target.size(); ++i) {
    if (target[i] == ':') return i + 1;
    if (!IsSchemeChar(target[i])) return 0;
  }
  return 0;
}

// Appends a header line, with line breaks turned into spaces so that no value
// can end the header block or start a field of its own.
void AppendLine(std::string& lines, std::string_view name, std::string_view value) {
  // Marks where the new line begins, so that the line breaks ending earlier lines are not
  // replaced.
  const std::size_t start = lines.size();
  lines.append(name).append(": ").append(value);
  // Nearly every line has none; looking is cheaper than replacing.
  const char* line = lines.data() + start;
  const std::size_t size = lines.size() - start;
  if (std::memchr(line, '\r', size) != nullptr || std::memchr(line, '\n', size) != nullptr) {
    std::replace_if(
        lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end(),
        [](char c) { return c == '\r' || c == '\n'; }, ' ');
  }
  lines.append("\r\n");
}

// Calls visit(name, value) for every header line; stops when it returns true.
template <typename Visit>
void ForEachLine(std::string_view lines, Visit visit) {
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find("\r\n", start);
    const std::string_view line = lines.substr(start, end - start);
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    // Skips the colon and the space that AppendLine writes; an empty value leaves an empty view at
    // the line's end.
    const std::string_view value = line.substr(std::min(colon + 2, line.size()));
    if (visit(name, value)) return;
    start = end + 2;
  }
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names nearly always arrive in the case they are looked up in.
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // Bytes that differ match only as the two cases of one ASCII letter,
    // which differ in bit 0x20 alone.
    const unsigned lower = x | 0x20U;
    // 'K' (0x4B) and 'k' (0x6B) both become 0x6B and match. '@' and '`' both become 0x60, but the
    // unsigned subtraction wraps below 'a' to a huge number and refuses them.
    if (lower != (y | 0x20U) || lower - 'a' > 'z' - 'a') return false;
  }
  return true;
}

// own_arena_ is declared before arena_ and so is built first; arena_ may take its pointer here.
Request::Request()
    : own_arena_(std::make_unique<std::pmr::monotonic_buffer_resource>()),
      arena_(own_arena_.get()) {}

Request::Request(std::pmr::memory_resource* arena) : arena_(arena) {}

// Leaves the arena and the remote address as they are. The pieces must be reset along with the
// text, or Refresh would make views from old offsets.
void Request::Clear() {
  text_.clear();
  method_piece_ = target_piece_ = path_piece_ = query_piece_ = Piece{};
  field_pieces_.clear();
  fields_.clear();
  version_ = 11;
  has_body_ = false;
  Refresh();
}

// Appending may move the buffer and leave every view dangling, hence the comparison of addresses.
// The returned offset stays right either way.
Request::Piece Request::Store(std::string_view text) {
  const char* before = text_.data();
  const Piece piece{text_.size(), text.size()};
  text_.append(text);
  if (text_.data() != before) Refresh();
  return piece;
}

void Request::Refresh() {
  const auto view = [this](Piece piece) {
    return std::string_view(text_.data() + piece.offset, piece.size);
  };
  method_ = view(method_piece_);
  target_ = view(target_piece_);
  path_ = view(path_piece_);
  raw_query_ = view(query_piece_);
  fields_.resize(field_pieces_.size());
  for (std::size_t i = 0; i < field_pieces_.size(); ++i) {
    fields_[i] = HeaderField{view(field_pieces_[i].first), view(field_pieces_[i].second)};
  }
}

// Expects a cleared request: query_piece_ is written only when the target has a "?". The views are
// sure to be current only after a true return, which comes after the last Refresh.
bool Request::SetRequestLine(std::string_view method, std::string_view target, int version) {
  version_ = version;
  method_piece_ = Store(method);
  target_piece_ = Store(target);

  // Where path and query lie inside the target.
  std::size_t path_start = 0;
  if (target == "*") {
    path_start = 0;
  } else if (!target.empty() && target[0] == '/') {
    path_start = 0;
  } else if (method == "CONNECT") {
    // Authority form ("host:443"): there is no path.
    path_start = target.size();
  } else {
    const std::size_t scheme = SchemeLength(target);
    if (scheme == 0) return false;
    std::string_view rest = target.substr(scheme);
    path_start = scheme;
    if (rest.starts_with("//")) {
      const std::size_t authority_end = rest.find_first_of("/?", 2);
      path_start += authority_end == std::string_view::npos ? rest.size() : authority_end;
    } else if (rest.empty() || rest[0] != '/') {
      return false;
    }
  }
  std::size_t path_end = target.find('?', path_start);
  if (path_end == std::string_view::npos) {
    path_end = target.size();
  } else {
    // The query is a slice of the stored target, not a copy; a "?" at the very end gives an empty
    // one.
    query_piece_ = Piece{target_piece_.offset + path_end + 1, target.size() - path_end - 1};
  }
  const std::string_view raw_path = target.substr(path_start, path_end - path_start);

  // A path without escapes shares the target's bytes; only a decoded one needs storage of its own.
  if (raw_path.find('%') == std::string_view::npos) {
    path_piece_ = Piece{target_piece_.offset + path_start, raw_path.size()};
  } else {
    std::string decoded;
    decoded.reserve(raw_path.size());
    // Decodes in a single pass after the query was split off: "%3F" becomes a "?" inside the path,
    // and "%2541" becomes "%41", not "A".
    for (std::size_t i = 0; i < raw_path.size(); ++i) {
      if (raw_path[i] != '%') {
        decoded.push_back(raw_path[i]);
        continue;
      }
      // Both digits must lie inside the path, so one ending in "%4" is refused.
      if (i + 2 >= raw_path.size()) return false;
      const int high = HexValue(raw_path[i + 1]);
      const int low = HexValue(raw_path[i + 2]);
      if (high < 0 || low < 0) return false;
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
    path_piece_ = Store(decoded);
  }
  Refresh();
  return true;
}

void Request::AddField(std::string_view name, std::string_view value) {
  const Piece name_piece = Store(name);
  const Piece value_piece = Store(value);
  // Both texts are stored before either list grows, since a Refresh inside Store resizes fields_
  // to match field_pieces_. The views are then made from offsets, as storing the value may have
  // moved the name.
  field_pieces_.emplace_back(name_piece, value_piece);
  fields_.push_back(HeaderField{std::string_view(text_.data() + name_piece.offset, name.size()),
                                std::string_view(text_.data() + value_piece.offset, value.size())});
}

std::string_view Request::Header(std::string_view name) const {
  for (const HeaderField& field : fields_) {
    if (EqualsIgnoreCase(field.name, name)) return field.value;
  }
  return {};
}

bool Request::HasHeader(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [name](const HeaderField& field) {
    return EqualsIgnoreCase(field.name, name);
  });
}

Response::Response() = default;
Response::~Response() = default;

// The new field goes to the end of the lines, even where it replaces an earlier one.
void Response::SetHeader(std::string_view name, std::string_view value) {
  DeleteHeader(name);
  AddHeader(name, value);
}

void Response::AddHeader(std::string_view name, std::string_view value) {
  AppendLine(header_lines_, name, value);
}

void Response::DeleteHeader(std::string_view name) {
  std::size_t start = 0;
  while (start < header_lines_.size()) {
    // AppendLine ends every line with a line break, so the search succeeds. After an erase `start`
    // stays put, because the next line has slid into that place.
    const std::size_t end = header_lines_.find("\r\n", start) + 2;
    const std::string_view line(header_lines_.data() + start, end - start);
    if (EqualsIgnoreCase(line.substr(0, line.find(':')), name)) {
      header_lines_.erase(start, end - start);
    } else {
      start = end;
    }
  }
}

// The view points into header_lines_ and lasts only until the fields change. An empty value looks
// like an absent field here; HasHeader tells them apart.
std::string_view Response::Header(std::string_view wanted) const {
  std::string_view found;
  ForEachLine(header_lines_, [&](std::string_view name, std::string_view value) {
    if (!EqualsIgnoreCase(name, wanted)) return false;
    found = value;
    return true;
  });
  return found;
}

bool Response::HasHeader(std::string_view wanted) const {
  bool found = false;
  ForEachLine(header_lines_, [&](std::string_view name, std::string_view) {
    // Overwritten for each line, but the walk stops at the first match, so a later line cannot
    // undo it.
    found = EqualsIgnoreCase(name, wanted);
    return found;
  });
  return found;
}

void Response::TakeOver(std::unique_ptr<Upgrader> upgrader) {
  upgrader_ = std::move(upgrader);
}

// Leaves upgrader_ null, so TakenOver is false from here on.
std::unique_ptr<Upgrader> Response::ReleaseUpgrader() {
  return std::move(upgrader_);
}

// An upgrader that was not released is destroyed here.
void Response::Clear() {
  status_ = 200;
  header_lines_.clear();
  body_.clear();
  upgrader_.reset();
  access_note_ = nullptr;
  transport_ = support::RequestTransport::kOther;
}

}  // namespace orv::server
