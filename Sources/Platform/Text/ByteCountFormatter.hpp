#pragma once

// Byte counts for people, the way file managers write them: decimal units (1 KB =
// 1,000 bytes), whole kilobytes, megabytes with one decimal, larger units with two,
// trailing zeros of the fraction dropped. Independent of the locale's number format.

#include <cstdint>
#include <string>

namespace quandrel::platform {

// 0 -> "Zero KB", 1 -> "1 byte", 999 -> "999 bytes", 1,500 -> "2 KB",
// 1,500,000 -> "1.5 MB", 1,234,567,890 -> "1.23 GB"; a negative count keeps its sign.
std::string formatFileByteCount(std::int64_t bytes);

} // namespace quandrel::platform
