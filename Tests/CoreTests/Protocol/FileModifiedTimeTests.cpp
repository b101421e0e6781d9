#include "Core/Protocol/ProtocolModels.hpp"

#include "TestSupport/TestSupport.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace file_modified_time_tests {
namespace {

using namespace quandrel;
using namespace std::chrono;
using FileModifiedTime::Instant;

namespace {

Instant at(std::int64_t secondsSinceEpoch, std::int64_t nanos = 0) {
    return Instant(duration_cast<Instant::duration>(seconds(secondsSinceEpoch) + nanoseconds(nanos)));
}

// 2024-05-01T12:34:56Z
constexpr std::int64_t mayFirst = 1'714'566'896;

std::filesystem::path makeFile(const quandrel::testing::TemporaryFolder& folder, const char* name) {
    const auto path = folder.path() / name;
    std::ofstream(path) << "x";
    return path;
}

timespec modificationTimeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mtim;
}

} // namespace

TEST(FileModifiedTime, ParsesInternetDateTimes) {
    const Instant now = at(mayFirst + 3600);
    const std::pair<const char*, std::optional<Instant>> cases[] = {
        {"2024-05-01T12:34:56Z", at(mayFirst)},
        {"2024-05-01T14:34:56+02:00", at(mayFirst)},
        {"2024-05-01T07:04:56-05:30", at(mayFirst)},
        {"2024-05-01T12:34:56-00:00", at(mayFirst)},
        {"2024-05-01T12:34:56.250Z", at(mayFirst, 250'000'000)},
        {"2024-05-01T12:34:56.123456789123Z", at(mayFirst, 123'456'789)},
        {"1980-01-01T00:00:00Z", at(315'532'800)},
        {"1980-01-01T01:00:00+01:00", at(315'532'800)},
        {"1979-12-31T23:59:59Z", std::nullopt},
        {"1980-01-01T00:59:59+01:00", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2024-05-01", std::nullopt},
        {"2024-05-01T12:34:56", std::nullopt},
        {"2024-05-01 12:34:56Z", std::nullopt},
        {"2024-05-01T12:34:56.Z", std::nullopt},
        {"2024-05-01T12:34:56+0200", std::nullopt},
        {"2024-02-30T12:00:00Z", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"2024-05-01T12:34:60Z", std::nullopt},
        {"2024-05-01T12:34:56Z ", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt}, // beyond the clock's range: refused, not wrapped
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FileModifiedTime::date(std::string(text), now), expected) << text;
    }
    EXPECT_EQ(FileModifiedTime::date(std::nullopt, now), std::nullopt);
}

TEST(FileModifiedTime, UpperBoundIsOneDayAfterNowInclusive) {
    const Instant now = at(mayFirst);
    EXPECT_EQ(FileModifiedTime::date("2024-05-02T12:34:56Z", now), at(mayFirst + 86'400));
    EXPECT_EQ(FileModifiedTime::date("2024-05-02T12:34:57Z", now), std::nullopt);
    EXPECT_EQ(FileModifiedTime::date("2024-05-02T12:34:56.001Z", now), std::nullopt);
    EXPECT_EQ(FileModifiedTime::date("2024-05-02T11:34:56Z", now), at(mayFirst + 23 * 3600));
    // With the real clock: two days ahead is refused, 23 hours ahead accepted.
    const auto real = system_clock::now();
    EXPECT_EQ(FileModifiedTime::date(FileModifiedTime::string(real + hours(48))), std::nullopt);
    EXPECT_TRUE(FileModifiedTime::date(FileModifiedTime::string(real + hours(23))).has_value());
}

TEST(FileModifiedTime, WritesWholeSecondsInUtc) {
    EXPECT_EQ(FileModifiedTime::string(at(mayFirst, 250'000'000)), "2024-05-01T12:34:56Z");
    EXPECT_EQ(FileModifiedTime::string(at(315'532'800)), "1980-01-01T00:00:00Z");
    EXPECT_EQ(FileModifiedTime::string(at(-1, 500'000'000)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(FileModifiedTime::string(at(951'782'400)), "2000-02-29T00:00:00Z");
}

TEST(FileModifiedTime, ReadsAndAppliesFileTimes) {
    quandrel::testing::TemporaryFolder folder;
    const auto file = makeFile(folder, "a.txt");

    FileModifiedTime::apply("2024-05-01T14:34:56.5+02:00", file);
    const auto applied = modificationTimeOf(file);
    EXPECT_EQ(applied.tv_sec, mayFirst);
    EXPECT_EQ(applied.tv_nsec, 500'000'000);
    EXPECT_EQ(FileModifiedTime::read(file), "2024-05-01T12:34:56Z");

    // Unacceptable text leaves the time as it was.
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(), std::optional<std::string>("1970-01-01T00:00:00Z"),
          std::optional<std::string>("not a date")}) {
        FileModifiedTime::apply(text, file);
        EXPECT_EQ(modificationTimeOf(file).tv_sec, mayFirst);
    }

    const auto absent = folder.path() / "missing.txt";
    EXPECT_NO_THROW(FileModifiedTime::apply("2024-05-01T12:34:56Z", absent));
    EXPECT_FALSE(std::filesystem::exists(absent));
    EXPECT_EQ(FileModifiedTime::read(absent), std::nullopt);
}

TEST(FileModifiedTime, ReadsFilesDatedBefore1980) {
    quandrel::testing::TemporaryFolder folder;
    const auto file = makeFile(folder, "old.txt");
    const timespec times[2] = {{0, UTIME_OMIT}, {86'400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(FileModifiedTime::read(file), "1970-01-02T00:00:00Z");
}

} // namespace
} // namespace file_modified_time_tests
