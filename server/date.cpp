/*
 * Builds the fixed 29-byte HTTP date by hand from UTC fields, so no locale plays a part, and keeps
 * the last text per thread until the second changes.
 */
#include "server/date.h"

#include <time.h>

namespace orv::server {
namespace {

constexpr char kDays[] = "SunMonTueWedThuFriSat";
constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Takes 0 to 99; a single digit gets a leading zero, so the fields after it keep their offsets.
void PutTwo(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void FormatHttpDate(std::time_t seconds, char (&out)[29]) {
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  // Names lie three letters apart: tm_wday 1 starts at index 3, "Mon".
  for (int i = 0; i < 3; ++i) {
    out[i] = kDays[utc.tm_wday * 3 + i];
    out[8 + i] = kMonths[utc.tm_mon * 3 + i];
  }
  out[3] = ',';
  out[4] = ' ';
  PutTwo(out + 5, utc.tm_mday);
  out[7] = ' ';
  out[11] = ' ';
  // tm_year counts from 1900: 106 gives 2006, written as "20" and "06".
  const int year = utc.tm_year + 1900;
  PutTwo(out + 12, year / 100 % 100);
  PutTwo(out + 14, year % 100);
  out[16] = ' ';
  PutTwo(out + 17, utc.tm_hour);
  out[19] = ':';
  PutTwo(out + 20, utc.tm_min);
  out[22] = ':';
  PutTwo(out + 23, utc.tm_sec);
  out[25] = ' ';
  out[26] = 'G';
  out[27] = 'M';
  out[28] = 'T';
}

std::string_view HttpDate() {
  struct Cache {
    std::time_t second = -1;
    char text[29];
  };
  thread_local Cache cache;
  // The coarse clock is read without a system call.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (now.tv_sec != cache.second) {
    FormatHttpDate(now.tv_sec, cache.text);
    cache.second = now.tv_sec;
  }
  // The text has no terminating zero, so the length goes with it.
  return {cache.text, sizeof cache.text};
}

}  // namespace orv::server
