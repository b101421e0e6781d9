#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Text/Characters.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quandrel {

namespace {

std::string fileDescription(HarnessDocumentFileError::Case kind, const std::filesystem::path& path, int code,
                            std::uint64_t size) {
    switch (kind) {
    case HarnessDocumentFileError::Case::unreadable:
        return "Cannot read the harness document " + path.string() + ": " + std::strerror(code);
    case HarnessDocumentFileError::Case::notARegularFile:
        return "The harness document " + path.string() + " is not a regular file.";
    case HarnessDocumentFileError::Case::tooLarge:
        return "The harness document " + path.string() + " is " + std::to_string(size) +
               " bytes long; at most " + std::to_string(maximumHarnessDocumentBytes) + " bytes are read.";
    }
    return {};
}

} // namespace

platform::Json readHarnessDocument(ByteView bytes) {
    if (bytes.size() > maximumHarnessDocumentBytes) {
        throw platform::JsonReadError::documentTooLarge(bytes.size(), maximumHarnessDocumentBytes);
    }
    return platform::parseJsonObject(textViewOf(bytes));
}

HarnessDocumentFileError::HarnessDocumentFileError(Case kind, std::filesystem::path path, int code,
                                                   std::uint64_t size)
    : Error(fileDescription(kind, path, code, size)), kind(kind), path(std::move(path)), code(code),
      size(size) {}

HarnessDocumentFileError HarnessDocumentFileError::unreadable(std::filesystem::path path, int code) {
    return HarnessDocumentFileError(Case::unreadable, std::move(path), code, 0);
}

HarnessDocumentFileError HarnessDocumentFileError::notARegularFile(std::filesystem::path path) {
    return HarnessDocumentFileError(Case::notARegularFile, std::move(path), 0, 0);
}

HarnessDocumentFileError HarnessDocumentFileError::tooLarge(std::filesystem::path path, std::uint64_t size) {
    return HarnessDocumentFileError(Case::tooLarge, std::move(path), 0, size);
}

Bytes readHarnessDocumentFile(const std::filesystem::path& path) {
    // Non-blocking: opening a FIFO for reading must not wait for a writer.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        throw HarnessDocumentFileError::unreadable(path, errno);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        throw HarnessDocumentFileError::unreadable(path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw HarnessDocumentFileError::notARegularFile(path);
    }
    if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maximumHarnessDocumentBytes) {
        throw HarnessDocumentFileError::tooLarge(path, static_cast<std::uint64_t>(status.st_size));
    }
    // Read up to one byte past the bound, so a file that grew after fstat is still
    // refused rather than cut short.
    Bytes bytes(maximumHarnessDocumentBytes + 1);
    std::size_t held = 0;
    while (held < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + held, bytes.size() - held);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw HarnessDocumentFileError::unreadable(path, errno);
        }
        if (got == 0) {
            break;
        }
        held += static_cast<std::size_t>(got);
    }
    if (held > maximumHarnessDocumentBytes) {
        throw HarnessDocumentFileError::tooLarge(path, held);
    }
    bytes.resize(held);
    return bytes;
}

bool sameHarnessText(const std::string& a, const std::string& b) {
    return platform::canonicallyEquivalent(a, b);
}

bool sameHarnessText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    return !a.has_value() || sameHarnessText(*a, *b);
}

bool sameHarnessText(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameHarnessText(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

HarnessRecordReader::HarnessRecordReader(const platform::Json& value)
    : reader_(value, platform::JsonRequiredNull::valueNotFound) {}

std::string HarnessRecordReader::text(std::string_view key) const {
    return reader_.requiredString(key);
}

std::optional<std::string> HarnessRecordReader::optionalText(std::string_view key) const {
    return reader_.optionalString(key);
}

std::int64_t HarnessRecordReader::integer(std::string_view key) const {
    return reader_.required<std::int64_t>(key);
}

std::int64_t HarnessRecordReader::integerOrZero(std::string_view key) const {
    return reader_.optional<std::int64_t>(key).value_or(0);
}

bool HarnessRecordReader::boolean(std::string_view key) const {
    return reader_.requiredBool(key);
}

std::vector<std::string> HarnessRecordReader::texts(std::string_view key) const {
    const platform::Json& array = reader_.requiredArray(key);
    std::vector<std::string> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (array[i].is_null()) {
            throw platform::JsonReadError::valueNotFound(elementPath(key, i));
        }
        if (!array[i].is_string()) {
            throw platform::JsonReadError::typeMismatch(elementPath(key, i), "string");
        }
        out.push_back(array[i].get<std::string>());
    }
    return out;
}

std::string HarnessRecordReader::elementPath(std::string_view key, std::size_t index) {
    return std::string(key) + "[" + std::to_string(index) + "]";
}

} // namespace quandrel
