/*
 * Finds candidate names close to a mistyped one and joins them into the question appended to an
 * error message. Suggest filters and orders the candidates through SuggestionList, which measures
 * them with BoundedDistance, and the resulting Suggestion writes its text with AppendTo and
 * OrList. Distances are taken on lower-cased code points, while the threshold counts bytes of the
 * typed text.
 */
#include "gql/validation/suggestions.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "gql/validation/messages.h"
#include "support/text.h"

namespace orv::gql::validation {
namespace {

// Applied when the list is printed; SuggestionList returns all that pass.
constexpr size_t kMaxSuggestions = 5;

std::u32string LowerCodePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // Ends only if each decoded rune has a size of at least one byte.
  while (!text.empty()) {
    support::Rune rune = support::DecodeRune(text);
    out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(rune.value))));
    text.remove_prefix(static_cast<size_t>(rune.size));
  }
  return out;
}

size_t Levenshtein(const std::u32string& a, const std::u32string& b) {
  // Two rows suffice: row i of the table only needs row i - 1.
  std::vector<size_t> previous(b.size() + 1);
  std::vector<size_t> current(b.size() + 1);
  std::iota(previous.begin(), previous.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    // Turning the first i code points into an empty text takes i deletions.
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // After the swap previous is the row just filled, which is why the result is read from it,
    // also when a is empty and the loop never runs.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

// The distance, or any value above limit when it is certainly above limit.
size_t BoundedDistance(std::string_view typed, const std::u32string& lower_typed,
                       std::string_view candidate, size_t limit) {
  if (typed == candidate) {
    return 0;
  }
  std::u32string lower_candidate = LowerCodePoints(candidate);
  if (lower_typed == lower_candidate) {
    return 1;
  }
  // The distance is at least the difference in length; skipping the table
  // keeps a long typed text cheap.
  size_t longer = std::max(lower_typed.size(), lower_candidate.size());
  size_t shorter = std::min(lower_typed.size(), lower_candidate.size());
  if (longer - shorter > limit) {
    return longer - shorter;
  }
  return Levenshtein(lower_typed, lower_candidate);
}

}  // namespace

size_t SuggestionDistance(std::string_view typed, std::string_view candidate) {
  // With this limit the length shortcut cannot trigger, so the exact distance comes back.
  return BoundedDistance(typed, LowerCodePoints(typed), candidate, SIZE_MAX);
}

// For nmae the threshold is 4 * 2 / 5 + 1 = 2; name is two substitutions away and passes, while a
// candidate of seven code points differs by 3 in length and is dropped without a table.
std::vector<std::string_view> SuggestionList(std::string_view typed,
                                             std::span<const std::string_view> candidates) {
  // floor(length * 0.4) + 1 in integers: 0.4 is slightly above 2/5 as a
  // double, so the product never falls below an exact integer.
  const size_t threshold = typed.size() * 2 / 5 + 1;
  const std::u32string lower_typed = LowerCodePoints(typed);
  std::vector<std::pair<size_t, std::string_view>> passing;
  for (std::string_view candidate : candidates) {
    size_t distance = BoundedDistance(typed, lower_typed, candidate, threshold);
    if (distance <= threshold) {
      passing.emplace_back(distance, candidate);
    }
  }
  std::stable_sort(passing.begin(), passing.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string_view> out;
  out.reserve(passing.size());
  for (const auto& [distance, candidate] : passing) {
    out.push_back(candidate);
  }
  return out;
}

std::string OrList(std::span<const std::string_view> items, bool quoted) {
  // Separators go by this capped count, so of seven items the fifth is printed last and preceded
  // by kListLastSeparator.
  const size_t count = std::min(items.size(), kMaxSuggestions);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      if (count == 2) {
        out += messages::kOr;
      } else if (i == count - 1) {
        out += messages::kListLastSeparator;
      } else {
        out += messages::kListSeparator;
      }
    }
    if (quoted) {
      out += '"';
    }
    out += items[i];
    if (quoted) {
      out += '"';
    }
  }
  return out;
}

void Suggestion::AppendTo(std::string& message) const {
  if (items.empty()) {
    return;
  }
  message += ' ';
  message += prefix;
  message += ' ';
  message += OrList(items, quoted);
  message += '?';
}

Suggestion Suggest(std::string_view prefix, std::string_view typed,
                   std::span<const std::string_view> candidates) {
  // The items view the candidates' text, not the span itself, so that text must outlive the
  // Suggestion.
  return Suggestion{prefix, SuggestionList(typed, candidates), true};
}

}  // namespace orv::gql::validation
