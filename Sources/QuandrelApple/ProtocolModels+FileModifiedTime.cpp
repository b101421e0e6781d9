#include "QuandrelApple/ProtocolModels.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace quandrel::FileModifiedTime {

namespace {

using namespace std::chrono;

constexpr std::int64_t earliestSeconds = 315'532'800; // 1980-01-01T00:00:00Z
constexpr std::int64_t secondsPerDay = 86'400;

// Parses exactly `count` ASCII digits at `at`; advances `at` on success.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

struct ParsedTime {
    std::int64_t seconds = 0;     // since 1970-01-01T00:00:00Z
    std::int64_t nanoseconds = 0; // 0 ..< 1e9
};

// RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm).
std::optional<ParsedTime> parseInternetDateTime(std::string_view text) {
    std::size_t at = 0;
    const auto y = digits(text, at, 4);
    if (!y || !expect(text, at, '-')) {
        return std::nullopt;
    }
    const auto mo = digits(text, at, 2);
    if (!mo || !expect(text, at, '-')) {
        return std::nullopt;
    }
    const auto d = digits(text, at, 2);
    if (!d || !expect(text, at, 'T')) {
        return std::nullopt;
    }
    const auto h = digits(text, at, 2);
    if (!h || !expect(text, at, ':')) {
        return std::nullopt;
    }
    const auto mi = digits(text, at, 2);
    if (!mi || !expect(text, at, ':')) {
        return std::nullopt;
    }
    const auto s = digits(text, at, 2);
    if (!s) {
        return std::nullopt;
    }
    std::int64_t fraction = 0;
    if (expect(text, at, '.')) {
        std::size_t count = 0;
        std::int64_t scale = 100'000'000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += (text[at] - '0') * scale; // digits past nanoseconds are dropped
            scale /= 10;
            ++at;
            ++count;
        }
        if (count == 0) {
            return std::nullopt;
        }
    }
    std::int64_t offsetSeconds = 0;
    if (!expect(text, at, 'Z')) {
        if (at >= text.size() || (text[at] != '+' && text[at] != '-')) {
            return std::nullopt;
        }
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        const auto oh = digits(text, at, 2);
        if (!oh || !expect(text, at, ':')) {
            return std::nullopt;
        }
        const auto om = digits(text, at, 2);
        if (!om || *oh > 23 || *om > 59) {
            return std::nullopt;
        }
        offsetSeconds = sign * (*oh * 3600 + *om * 60);
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    return ParsedTime{days * secondsPerDay + *h * 3600 + *mi * 60 + *s - offsetSeconds, fraction};
}

std::string formatUtc(std::int64_t seconds) {
    const std::int64_t days =
        seconds >= 0 ? seconds / secondsPerDay : (seconds - secondsPerDay + 1) / secondsPerDay;
    const std::int64_t inDay = seconds - days * secondsPerDay;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(inDay / 3600), static_cast<int>(inDay % 3600 / 60),
                  static_cast<int>(inDay % 60));
    return buffer;
}

} // namespace

std::string string(Instant instant) {
    return formatUtc(floor<seconds>(instant).time_since_epoch().count());
}

std::optional<Instant> date(const std::optional<std::string>& text, Instant now) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto parsed = parseInternetDateTime(*text);
    if (!parsed || parsed->seconds < earliestSeconds) {
        return std::nullopt;
    }
    // Compare in seconds first: a far-future year does not fit the clock's nanoseconds.
    const std::int64_t latestSeconds = floor<seconds>(now).time_since_epoch().count() + secondsPerDay;
    if (parsed->seconds > latestSeconds) {
        return std::nullopt;
    }
    const Instant instant = Instant(
        duration_cast<Instant::duration>(seconds(parsed->seconds) + nanoseconds(parsed->nanoseconds)));
    if (instant > now + seconds(secondsPerDay)) {
        return std::nullopt;
    }
    return instant;
}

std::optional<Instant> date(const std::optional<std::string>& text) {
    return date(text, system_clock::now());
}

std::optional<std::string> read(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Years past 9999 have no text form here; such a date counts as unknown.
    constexpr std::int64_t year10000 = 253'402'300'800;
    constexpr std::int64_t year0 = -62'167'219'200;
    const std::int64_t secondsSinceEpoch = status.st_mtim.tv_sec;
    if (secondsSinceEpoch < year0 || secondsSinceEpoch >= year10000) {
        return std::nullopt;
    }
    return formatUtc(secondsSinceEpoch);
}

void apply(const std::optional<std::string>& text, const std::filesystem::path& file) {
    const auto instant = date(text);
    if (!instant) {
        return;
    }
    const auto sinceEpoch = instant->time_since_epoch();
    const auto whole = floor<seconds>(sinceEpoch);
    timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT; // access time stays as it is
    times[1].tv_sec = static_cast<time_t>(whole.count());
    times[1].tv_nsec = static_cast<long>(duration_cast<nanoseconds>(sinceEpoch - whole).count());
    (void)::utimensat(AT_FDCWD, file.c_str(), times, 0); // a failure changes nothing and is not reported
}

} // namespace quandrel::FileModifiedTime
