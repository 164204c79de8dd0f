#pragma once

#include <string>
#include <string_view>

#include "gql/execution/raw_value.h"
#include "support/error.h"

// What orv-gen's input test schema names on its command line: the custom
// scalar Date with its codec, and the schema's text.
namespace orv::inputs_test {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// A text YYYY-MM-DD with a month 1-12 and a day 1-31.
support::Result<Date> ParseDate(const gql::RawValue& value);
// Refuses a date before year 1000, which has no four-digit year.
support::Result<std::string> WriteDate(const Date& date);

std::string_view SchemaText();

}  // namespace orv::inputs_test
