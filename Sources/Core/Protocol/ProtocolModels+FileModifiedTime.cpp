#include "Core/Protocol/ProtocolModels.hpp"

#include "Platform/Dates/Iso8601.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace quandrel::FileModifiedTime {

namespace {

using namespace std::chrono;

constexpr std::int64_t earliestSeconds = 315'532'800; // 1980-01-01T00:00:00Z

} // namespace

std::string string(Instant instant) {
    return platform::formatInternetDateTimeSeconds(instant);
}

std::optional<Instant> date(const std::optional<std::string>& text, Instant now) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const auto instant = platform::parseInternetDateTimeEitherForm(*text);
    if (!instant || floor<seconds>(*instant).time_since_epoch().count() < earliestSeconds ||
        *instant > now + days{1}) {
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
    // Years past 9999 have no text form; such a date counts as unknown.
    return platform::formatInternetDateTimeSeconds(static_cast<std::int64_t>(status.st_mtim.tv_sec));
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
