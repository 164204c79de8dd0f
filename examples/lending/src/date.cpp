/*
 * Converts between the text yyyy-mm-dd and a calendar date. ParseDate checks the fixed layout,
 * reads each group through Digits and leaves month lengths and leap years to the calendar type;
 * WriteDate pads the numbers back to the same layout.
 */
#include "date.h"

#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "messages.h"

namespace lending {
namespace {

// The number of the digits text[from, from + count), or -1 for a non-digit.
int Digits(std::string_view text, size_t from, size_t count) {
  int number = 0;
  const char* end = text.data() + from + count;
  const auto [stop, problem] = std::from_chars(text.data() + from, end, number);
  // from_chars stops at the first non-digit but accepts a leading minus, so the first character is
  // tested too: "-000" would otherwise pass as year 0.
  if (problem != std::errc() || stop != end || text[from] < '0') return -1;
  return number;
}

}  // namespace

orv::support::Result<Date> ParseDate(const orv::gql::RawValue& value) {
  if (value.GetKind() == orv::gql::RawValue::Kind::kString) {
    const std::string_view text = value.AsString();
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
      const int year = Digits(text, 0, 4);
      const int month = Digits(text, 5, 2);
      const int day = Digits(text, 8, 2);
      if (year >= 0 && month >= 0 && day >= 0) {
        const Date date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))};
        // "2026-02-30" has the right shape and digits but is refused here.
        if (date.ok()) return {date, std::nullopt};
      }
    }
  }
  return {{}, orv::support::Error(std::string(messages::kNotADate))};
}

orv::support::Result<std::string> WriteDate(const Date& date) {
  const int year = static_cast<int>(date.year());
  if (!date.ok() || year < 0 || year > 9999) {
    return {{}, orv::support::Error(std::string(messages::kDateOutOfRange))};
  }
  // Zero padding keeps the width ParseDate requires: year 5 becomes "0005".
  return {fmt::format("{:04}-{:02}-{:02}", year, static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day())),
          std::nullopt};
}

}  // namespace lending
