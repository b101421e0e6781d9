#include "App/Support/SupportUnsentReport.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Uuid/Uuid.hpp"

#include <system_error>

namespace quandrel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maximumRecordBytes = 1'048'576;
constexpr std::size_t maximumScreenshots = 4;
constexpr std::uintmax_t maximumScreenshotBytes = 10'485'760;

bool knownExtension(const std::string& extension) {
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

} // namespace

void SupportUnsentReport::save(const fs::path& pendingRoot) const {
    platform::createDirectories(pendingRoot, 0700);
    const fs::path target = pendingRoot / std::string(folderName);
    const fs::path staging = pendingRoot / ("." + std::string(folderName) + "-" +
                                            platform::Uuid::random().uppercaseString());
    platform::createDirectories(staging, 0700);
    try {
        platform::Json names = platform::Json::array();
        std::size_t index = 0;
        for (const auto& screenshot : screenshots) {
            if (!knownExtension(screenshot.extension) || index >= maximumScreenshots) {
                continue;
            }
            const std::string name = "screenshot-" + std::to_string(++index) + "." + screenshot.extension;
            platform::writeFileAtomically(staging / name, screenshot.data, 0600);
            names.push_back(name);
        }
        platform::Json record = {
            {"version", 1},
            {"reportID", reportID},
            {"category", category},
            {"summary", summary},
            {"whatHappened", whatHappened},
            {"expectedResult", expectedResult},
            {"reproductionSteps", reproductionSteps},
            {"frequency", frequency},
            {"impact", impact},
            {"includeLogs", includeLogs},
            {"includeSystemSummary", includeSystemSummary},
            {"screenshots", names},
        };
        platform::writeFileAtomically(staging / std::string(recordName),
                                      bytesOf(platform::writeJson(record, platform::JsonWriteOptions::manifest())),
                                      0600);
        std::error_code ignored;
        fs::remove_all(target, ignored);
        fs::rename(staging, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
}

std::optional<SupportUnsentReport> SupportUnsentReport::load(const fs::path& pendingRoot) {
    const fs::path folder = pendingRoot / std::string(folderName);
    std::error_code error;
    const fs::path recordPath = folder / std::string(recordName);
    const auto size = fs::file_size(recordPath, error);
    if (error || size > maximumRecordBytes) {
        return std::nullopt;
    }
    try {
        const Bytes bytes = platform::readFile(recordPath);
        const auto record = platform::parseJsonObject(std::string(bytes.begin(), bytes.end()));
        const platform::JsonObjectReader reader(record);
        SupportUnsentReport report;
        report.reportID = reader.requiredString("reportID");
        report.category = reader.requiredString("category");
        report.summary = reader.requiredString("summary");
        report.whatHappened = reader.requiredString("whatHappened");
        report.expectedResult = reader.requiredString("expectedResult");
        report.reproductionSteps = reader.requiredString("reproductionSteps");
        report.frequency = reader.requiredString("frequency");
        report.impact = reader.requiredString("impact");
        report.includeLogs = reader.requiredBool("includeLogs");
        report.includeSystemSummary = reader.requiredBool("includeSystemSummary");
        if (const auto* names = reader.find("screenshots"); names != nullptr && names->is_array()) {
            for (const auto& entry : *names) {
                if (!entry.is_string() || report.screenshots.size() >= maximumScreenshots) {
                    continue;
                }
                // Only a plain name of our own making is read back.
                const fs::path name = entry.get<std::string>();
                const std::string extension = name.extension().string().substr(name.has_extension() ? 1 : 0);
                if (name != name.filename() || name.string().rfind("screenshot-", 0) != 0 ||
                    !knownExtension(extension)) {
                    continue;
                }
                std::error_code sizeError;
                const auto bytesOnDisk = fs::file_size(folder / name, sizeError);
                if (sizeError || bytesOnDisk == 0 || bytesOnDisk > maximumScreenshotBytes) {
                    continue;
                }
                report.screenshots.push_back({extension, platform::readFile(folder / name)});
            }
        }
        return report;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void SupportUnsentReport::discard(const fs::path& pendingRoot) {
    std::error_code ignored;
    fs::remove_all(pendingRoot / std::string(folderName), ignored);
}

} // namespace quandrel
