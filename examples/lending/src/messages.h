/*
 * Error texts as compile-time string views, which callers copy into a std::string when they build
 * an error.
 */
#pragma once

#include <string_view>

// The texts the lending library's resolvers and its Date codec answer with.
namespace lending::messages {

// Used by the book query alone; the other lookups by id answer null.
inline constexpr std::string_view kNoSuchBook = "no book has this id";
inline constexpr std::string_view kNoSuchItem = "no book or film has this id";
inline constexpr std::string_view kNoSuchPerson = "no person has this id";
inline constexpr std::string_view kNoSuchLoan = "no loan has this id";
inline constexpr std::string_view kLentOut = "the item is lent out";
// Answers a second attempt to give back the same loan.
inline constexpr std::string_view kReturned = "the loan has ended";
inline constexpr std::string_view kTooFewDays = "a loan lasts at least one day";
inline constexpr std::string_view kNotADate = "not a date: want yyyy-mm-dd";
inline constexpr std::string_view kDateOutOfRange = "the date has no yyyy-mm-dd text";

}  // namespace lending::messages
