#include "Platform/Dates/Iso8601.hpp"

#include <cstdint>
#include <cstdio>

namespace quandrel::platform {

namespace {

void putDigits(char* at, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

std::string formatWith(SystemTime time, bool milliseconds) {
    using namespace std::chrono; // here only: a batch's later files keep their own names
    const auto ms = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::milliseconds> clock{ms - day};
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        char buffer[64];
        const int written = std::snprintf(
            buffer, sizeof buffer, "%d-%02u-%02uT%02d:%02d:%02d.%03dZ", year,
            static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
            static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
            static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
        std::string text(buffer, written > 0 ? static_cast<std::size_t>(written) : 0);
        if (!milliseconds) {
            text.erase(text.size() - 5, 4); // ".mmm"
        }
        return text;
    }
    std::string text(milliseconds ? "0000-00-00T00:00:00.000Z" : "0000-00-00T00:00:00Z");
    putDigits(&text[0], year, 4);
    putDigits(&text[5], static_cast<int>(static_cast<unsigned>(date.month())), 2);
    putDigits(&text[8], static_cast<int>(static_cast<unsigned>(date.day())), 2);
    putDigits(&text[11], static_cast<int>(clock.hours().count()), 2);
    putDigits(&text[14], static_cast<int>(clock.minutes().count()), 2);
    putDigits(&text[17], static_cast<int>(clock.seconds().count()), 2);
    if (milliseconds) {
        putDigits(&text[20], static_cast<int>(clock.subseconds().count()), 3);
    }
    return text;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::string formatInternetDateTimeMilliseconds(SystemTime time) {
    return formatWith(time, true);
}

std::string formatInternetDateTimeSeconds(SystemTime time) {
    return formatWith(time, false);
}

std::optional<std::string> formatInternetDateTimeSeconds(std::int64_t secondsSinceEpoch) {
    using namespace std::chrono;
    constexpr std::int64_t year0 = -62'167'219'200;    // 0000-01-01T00:00:00Z
    constexpr std::int64_t year10000 = 253'402'300'800; // 10000-01-01T00:00:00Z
    if (secondsSinceEpoch < year0 || secondsSinceEpoch >= year10000) {
        return std::nullopt;
    }
    const sys_seconds time{seconds{secondsSinceEpoch}};
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<seconds> clock{time - day};
    std::string text("0000-00-00T00:00:00Z");
    putDigits(&text[0], static_cast<int>(date.year()), 4);
    putDigits(&text[5], static_cast<int>(static_cast<unsigned>(date.month())), 2);
    putDigits(&text[8], static_cast<int>(static_cast<unsigned>(date.day())), 2);
    putDigits(&text[11], static_cast<int>(clock.hours().count()), 2);
    putDigits(&text[14], static_cast<int>(clock.minutes().count()), 2);
    putDigits(&text[17], static_cast<int>(clock.seconds().count()), 2);
    return text;
}

std::optional<SystemTime> parseInternetDateTime(std::string_view text, bool fractionalSeconds) {
    using namespace std::chrono;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (fractionalSeconds) {
        if (at >= text.size() || text[at] != '.') {
            return std::nullopt;
        }
        ++at;
        const std::size_t start = at;
        std::int64_t scale = 100'000'000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            nanos += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
    }
    if (at >= text.size()) {
        return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    if (text[at] == 'Z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        int offsetHours = 0, offsetMinutes = 0;
        if (!digits(text, at + 1, 2, offsetHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    const auto local =
        sys_days{date} + hours{hour} + minutes{minute} + seconds{second} - seconds{offsetSeconds};
    // The system clock counts nanoseconds in 64 bits (years 1678 to 2262): refuse what it cannot hold.
    const auto limit = std::chrono::duration_cast<seconds>(SystemTime::duration::max()).count() - 1;
    const auto count = local.time_since_epoch().count();
    if (count > limit || count < -limit) {
        return std::nullopt;
    }
    return time_point_cast<SystemTime::duration>(local + nanoseconds{nanos});
}

std::optional<SystemTime> parseInternetDateTimeEitherForm(std::string_view text) {
    if (auto withFraction = parseInternetDateTime(text, true)) {
        return withFraction;
    }
    return parseInternetDateTime(text, false);
}

} // namespace quandrel::platform
