#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"

#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quandrel {
namespace harness_document_tests {
namespace {

using testing::thrownError;
using Case = platform::JsonReadError::Case;

std::optional<platform::JsonReadError> readError(const std::string& text) {
    return thrownError<platform::JsonReadError>([&] { (void)readHarnessDocument(bytesOf(text)); });
}

// {"a": "xxx…"} of exactly `size` bytes.
std::string objectOfSize(std::size_t size) {
    const std::string head = R"({"a":")";
    const std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(HarnessDocument, RefusesWhatIsTooLargeBeforeParsingAndKeepsTheParserRules) {
    EXPECT_EQ(readHarnessDocument(bytesOf(objectOfSize(maximumHarnessDocumentBytes)))["a"]
                  .get<std::string>()
                  .size(),
              maximumHarnessDocumentBytes - 8);

    // One byte more, and not JSON at all: refused by its size, so never parsed.
    const auto tooLarge = readError(std::string(maximumHarnessDocumentBytes + 1, '['));
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->kind, Case::documentTooLarge);
    EXPECT_EQ(tooLarge->key, "1048577");
    EXPECT_NE(std::string(tooLarge->what()).find("1048577"), std::string::npos) << tooLarge->what();

    // Nesting: the object and 31 arrays are 32 levels; one more array is refused.
    const auto nested = [](int arrays) {
        return R"({"a":)" + std::string(static_cast<std::size_t>(arrays), '[') +
               std::string(static_cast<std::size_t>(arrays), ']') + "}";
    };
    EXPECT_NO_THROW((void)readHarnessDocument(bytesOf(nested(31))));
    ASSERT_TRUE(readError(nested(32)));
    EXPECT_EQ(readError(nested(32))->kind, Case::invalidJson);
    EXPECT_EQ(readError(std::string(33, '[') + std::string(33, ']'))->kind, Case::invalidJson);
    EXPECT_EQ(readError(std::string(32, '[') + std::string(32, ']'))->kind, Case::notAnObject);

    struct Row {
        const char* text;
        Case kind;
        const char* key;
    };
    const std::vector<Row> rows = {
        {R"({"marker": "a", "marker": "b"})", Case::duplicateKey, "marker"},
        {R"({"host": {"port": 1, "port": 2}})", Case::duplicateKey, "port"},
        {R"([{"marker": "a"}])", Case::notAnObject, ""},
        {R"("marker")", Case::notAnObject, ""},
        {"null", Case::notAnObject, ""},
        {R"({"marker": "a"} x)", Case::invalidJson, nullptr},
        {"{\"marker\": \"\xff\"}", Case::invalidJson, nullptr},
        {"", Case::invalidJson, nullptr},
    };
    for (const auto& row : rows) {
        const auto error = readError(row.text);
        ASSERT_TRUE(error) << row.text;
        EXPECT_EQ(error->kind, row.kind) << row.text;
        if (row.key != nullptr) {
            EXPECT_EQ(error->key, row.key) << row.text;
        }
    }
}

TEST(HarnessDocument, RequiredNullIsValueNotFoundAndIntegersMustBeWhole) {
    struct Fields {
        std::int64_t count = 0;
        std::optional<std::string> note;
        static Fields fromJson(const platform::Json& value) {
            const HarnessRecordReader r(value);
            return {r.integer("count"), r.optionalText("note")};
        }
    };
    const auto read = [](const std::string& text) {
        return Fields::fromJson(platform::parseJsonObject(text));
    };
    EXPECT_EQ(read(R"({"count": 48221.0, "note": null})").count, 48221);
    EXPECT_FALSE(read(R"({"count": 4.8221e4})").note);
    EXPECT_EQ(read(R"({"count": -9223372036854775808, "note": ""})").note, "");

    struct Row {
        const char* text;
        Case kind;
    };
    for (const auto& row : std::vector<Row>{{R"({"count": null})", Case::valueNotFound},
                                            {R"({})", Case::missingKey},
                                            {R"({"count": 1.5})", Case::typeMismatch},
                                            {R"({"count": "1"})", Case::typeMismatch},
                                            {R"({"count": true})", Case::typeMismatch},
                                            {R"({"count": 9223372036854775808})", Case::outOfRange},
                                            {R"({"count": 1e300})", Case::outOfRange},
                                            {R"({"count": 1, "note": 2})", Case::typeMismatch}}) {
        const auto error = thrownError<platform::JsonReadError>([&] { (void)read(row.text); });
        ASSERT_TRUE(error) << row.text;
        EXPECT_EQ(error->kind, row.kind) << row.text;
    }
    // The wire readers keep reading a required null as missing.
    const platform::Json object = platform::parseJsonObject(R"({"count": null})");
    EXPECT_EQ(thrownError<platform::JsonReadError>([&] {
                  (void)platform::JsonObjectReader(object).required<std::int64_t>("count");
              })->kind,
              Case::missingKey);
}

TEST(HarnessDocument, FileReaderTakesRegularFilesWholeAndRefusesTheRestAtOnce) {
    const testing::TemporaryFolder folder;
    const auto plain = folder.path() / "status.json";
    std::ofstream(plain) << R"({"marker": "ok"})";
    EXPECT_EQ(stringOf(readHarnessDocumentFile(plain)), R"({"marker": "ok"})");

    const auto empty = folder.path() / "empty.json";
    std::ofstream{empty};
    EXPECT_TRUE(readHarnessDocumentFile(empty).empty());

    const auto fifo = folder.path() / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const auto huge = folder.path() / "huge.json";
    std::ofstream{huge};
    std::filesystem::resize_file(huge, maximumHarnessDocumentBytes + 1);

    using FileCase = HarnessDocumentFileError::Case;
    struct Row {
        std::filesystem::path path;
        FileCase kind;
    };
    // A FIFO without a writer would block a plain open, and /dev/zero never ends:
    // each of these must come back with its error instead of waiting or reading on.
    const std::vector<Row> rows = {
        {fifo, FileCase::notARegularFile},
        {folder.path(), FileCase::notARegularFile},
        {"/dev/zero", FileCase::notARegularFile},
        {huge, FileCase::tooLarge},
        {folder.path() / "missing.json", FileCase::unreadable},
    };
    for (const auto& row : rows) {
        const auto error =
            thrownError<HarnessDocumentFileError>([&] { (void)readHarnessDocumentFile(row.path); });
        ASSERT_TRUE(error) << row.path;
        EXPECT_EQ(error->kind, row.kind) << row.path;
        EXPECT_EQ(error->path, row.path);
        EXPECT_NE(std::string(error->what()).find(row.path.string()), std::string::npos) << error->what();
    }
    EXPECT_EQ(thrownError<HarnessDocumentFileError>([&] { (void)readHarnessDocumentFile(huge); })->size,
              maximumHarnessDocumentBytes + 1);
    EXPECT_EQ(thrownError<HarnessDocumentFileError>([&] {
                  (void)readHarnessDocumentFile(folder.path() / "missing.json");
              })->code,
              ENOENT);
}

TEST(HarnessDocument, TextsCompareAsUnicodeText) {
    EXPECT_TRUE(sameHarnessText(std::string("Caf\u00e9"), std::string("Cafe\u0301")));
    EXPECT_FALSE(sameHarnessText(std::string("Cafe"), std::string("Caf\u00e9")));
    EXPECT_FALSE(sameHarnessText(std::string("a"), std::string("A")));
    EXPECT_FALSE(sameHarnessText(std::optional<std::string>(), std::optional<std::string>("")));
    EXPECT_TRUE(sameHarnessText(std::optional<std::string>(), std::optional<std::string>()));
    EXPECT_TRUE(
        sameHarnessText(std::vector<std::string>{"\u00e9", "b"}, std::vector<std::string>{"e\u0301", "b"}));
    EXPECT_FALSE(sameHarnessText(std::vector<std::string>{"a", "b"}, std::vector<std::string>{"b", "a"}));
}

} // namespace
} // namespace harness_document_tests
} // namespace quandrel
