#include "Platform/Dates/Iso8601.hpp"
#include "Platform/Dates/LocalDateText.hpp"

#include <gtest/gtest.h>

namespace dates_tests {

using namespace std::chrono;
using quandrel::platform::formatInternetDateTimeMilliseconds;
using quandrel::platform::formatInternetDateTimeSeconds;
using quandrel::platform::parseInternetDateTime;
using quandrel::platform::parseInternetDateTimeEitherForm;
using quandrel::platform::SystemTime;

namespace {

SystemTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds extra = {}) {
    return SystemTime{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + extra};
}

} // namespace

TEST(InternetDateTime, FormatsUtcWithMillisecondsTruncatedTowardThePast) {
    EXPECT_EQ(formatInternetDateTimeMilliseconds(at(2025, 3, 14, 9, 26, 53, 589'999'999ns)),
              "2025-03-14T09:26:53.589Z");
    EXPECT_EQ(formatInternetDateTimeMilliseconds(at(2025, 12, 31, 23, 59, 59, 999'900'000ns)),
              "2025-12-31T23:59:59.999Z"); // no rounding into the next year
    EXPECT_EQ(formatInternetDateTimeMilliseconds(SystemTime{} - 1ns), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(formatInternetDateTimeMilliseconds(at(2024, 2, 29, 0, 0, 0)), "2024-02-29T00:00:00.000Z");
    EXPECT_EQ(formatInternetDateTimeSeconds(at(2025, 3, 14, 9, 26, 53, 999ms)), "2025-03-14T09:26:53Z");
}

TEST(InternetDateTime, ParsesEachFormOnlyWhereAsked) {
    const auto t = at(2025, 3, 14, 9, 26, 53, 589ms);
    EXPECT_EQ(parseInternetDateTime("2025-03-14T09:26:53.589Z", true), t);
    EXPECT_EQ(parseInternetDateTime("2025-03-14T09:26:53.589Z", false), std::nullopt);
    EXPECT_EQ(parseInternetDateTime("2025-03-14T09:26:53Z", true), std::nullopt);
    EXPECT_EQ(parseInternetDateTime("2025-03-14T09:26:53Z", false), at(2025, 3, 14, 9, 26, 53));
    EXPECT_EQ(parseInternetDateTimeEitherForm("2025-03-14T09:26:53Z"), at(2025, 3, 14, 9, 26, 53));
    EXPECT_EQ(parseInternetDateTimeEitherForm("2025-03-14T10:26:53.5+01:00"),
              at(2025, 3, 14, 9, 26, 53, 500ms));
    EXPECT_EQ(parseInternetDateTimeEitherForm("2025-03-14T04:56:53.123456789-04:30"),
              at(2025, 3, 14, 9, 26, 53, 123'456'789ns));
}

TEST(InternetDateTime, RefusesMalformedAndImpossibleTexts) {
    for (const char* text :
         {"", "2025-03-14", "2025-03-14 09:26:53Z", "2025-03-14T09:26:53", "2025-03-14T09:26:53.Z",
          "2025-02-30T00:00:00Z", "2025-13-01T00:00:00Z", "2025-03-14T24:00:00Z", "2025-03-14T09:60:00Z",
          "2025-03-14T09:26:53z", "2025-03-14T09:26:53Zx", "2025-03-14T09:26:53+0100", "25-03-14T09:26:53Z",
          "2025-03-14T09:26:53.58９Z"}) {
        EXPECT_EQ(parseInternetDateTimeEitherForm(text), std::nullopt) << text;
    }
}

TEST(InternetDateTime, FormattedTextReadsBack) {
    const auto t = at(2031, 7, 4, 18, 5, 9, 42ms);
    EXPECT_EQ(parseInternetDateTime(formatInternetDateTimeMilliseconds(t), true), t);
}

TEST(InternetDateTime, RefusesDatesTheClockCannotHold) {
    EXPECT_FALSE(quandrel::platform::parseInternetDateTime("9999-12-31T23:59:59Z", false).has_value());
    EXPECT_FALSE(quandrel::platform::parseInternetDateTime("1000-01-01T00:00:00.5Z", true).has_value());
    EXPECT_TRUE(quandrel::platform::parseInternetDateTime("2200-01-01T00:00:00Z", false).has_value());
}

} // namespace dates_tests

namespace quandrel::platform {
namespace {

TEST(InternetDateTime, FormatsSecondCountsBeyondTheNanosecondClockUpToYear9999) {
    EXPECT_EQ(formatInternetDateTimeSeconds(std::int64_t{0}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatInternetDateTimeSeconds(std::int64_t{-1}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(formatInternetDateTimeSeconds(std::int64_t{32'503'680'000}), "3000-01-01T00:00:00Z");
    EXPECT_EQ(formatInternetDateTimeSeconds(std::int64_t{253'402'300'799}), "9999-12-31T23:59:59Z");
    EXPECT_EQ(formatInternetDateTimeSeconds(std::int64_t{-62'167'219'200}), "0000-01-01T00:00:00Z");
    EXPECT_FALSE(formatInternetDateTimeSeconds(std::int64_t{253'402'300'800}).has_value());
    EXPECT_FALSE(formatInternetDateTimeSeconds(std::int64_t{-62'167'219'201}).has_value());
}

} // namespace
} // namespace quandrel::platform

namespace quandrel::platform {
namespace {

// Compared as bytes: ICU 72 writes a narrow no-break space (U+202F) before "PM".
TEST(LocalDateText, MediumDateAndShortTimeInTheGivenLocaleAndZone) {
    // 2026-12-17 15:04:09 UTC
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'519'849));
    EXPECT_EQ(formatMediumDateShortTime(time, "en_US", "UTC"), "Dec 17, 2026, 3:04\u202fPM");
    EXPECT_EQ(formatMediumDateShortTime(time, "en_US", "Asia/Tokyo"), "Dec 18, 2026, 12:04\u202fAM");
    EXPECT_EQ(formatMediumDateShortTime(time, "de_DE", "UTC"), "17.12.2026, 15:04");
}

} // namespace
} // namespace quandrel::platform
