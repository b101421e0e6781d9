#include "Platform/Text/ByteCountFormatter.hpp"

#include "Platform/Text/Text.hpp"

#include <array>
#include <string_view>

namespace quandrel::platform {

namespace {

struct Unit {
    std::string_view name;
    std::uint64_t size;
    int fractionDigits;
};

constexpr std::array<Unit, 6> units = {{
    {"KB", 1'000ULL, 0},
    {"MB", 1'000'000ULL, 1},
    {"GB", 1'000'000'000ULL, 2},
    {"TB", 1'000'000'000'000ULL, 2},
    {"PB", 1'000'000'000'000'000ULL, 2},
    {"EB", 1'000'000'000'000'000'000ULL, 2},
}};

std::uint64_t powerOfTen(int digits) {
    std::uint64_t value = 1;
    for (int i = 0; i < digits; ++i) {
        value *= 10;
    }
    return value;
}

// The count in the unit, rounded half up to the unit's digits, as an integer of
// hundredths (or tenths, or ones). Integer arithmetic only: no overflow, no locale.
std::uint64_t scaled(std::uint64_t bytes, const Unit& unit) {
    const std::uint64_t scale = powerOfTen(unit.fractionDigits);
    const std::uint64_t step = unit.size / scale; // a power of ten, exact
    const std::uint64_t whole = bytes / unit.size;
    const std::uint64_t rest = bytes % unit.size;
    return whole * scale + (rest + step / 2) / step;
}

std::string formatMagnitude(std::uint64_t bytes) {
    if (bytes == 0) {
        return "Zero KB";
    }
    if (bytes == 1) {
        return "1 byte";
    }
    if (bytes < units.front().size) {
        return decimal(bytes) + " bytes";
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& unit = units[i];
        const std::uint64_t scale = powerOfTen(unit.fractionDigits);
        const std::uint64_t value = scaled(bytes, unit);
        // 999,999 bytes round to 1,000 KB: written as 1 MB instead.
        if (value >= 1000 * scale && i + 1 < units.size()) {
            continue;
        }
        std::string text = decimal(value / scale);
        std::uint64_t fraction = value % scale;
        int digits = unit.fractionDigits;
        while (digits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        if (digits > 0) {
            const std::string fractionText = decimal(fraction);
            const auto width = static_cast<std::size_t>(digits);
            text += '.';
            if (fractionText.size() < width) {
                text.append(width - fractionText.size(), '0');
            }
            text += fractionText;
        }
        return text + " " + std::string(unit.name);
    }
    return {}; // not reached: the last unit always answers
}

} // namespace

std::string formatFileByteCount(std::int64_t bytes) {
    if (bytes < 0) {
        // The magnitude of INT64_MIN does not fit a signed number; it does fit an unsigned one.
        const auto magnitude = static_cast<std::uint64_t>(-(bytes + 1)) + 1;
        std::string text = formatMagnitude(magnitude);
        text.insert(text.begin(), '-');
        return text;
    }
    return formatMagnitude(static_cast<std::uint64_t>(bytes));
}

} // namespace quandrel::platform
