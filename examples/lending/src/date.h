#pragma once

// The schema's custom scalar Date and its codec, which orv-gen's --scalar
// option names (see CMakeLists.txt).

#include <chrono>
#include <string>

#include "gql/execution/raw_value.h"
#include "support/error.h"

namespace lending {

using Date = std::chrono::year_month_day;

// A text yyyy-mm-dd naming a day of the calendar; anything else is refused.
orv::support::Result<Date> ParseDate(const orv::gql::RawValue& value);
// Refuses a day outside the years 0000-9999, which yyyy cannot write.
orv::support::Result<std::string> WriteDate(const Date& date);

}  // namespace lending
