#include "Core/Support/SupportReportingText.hpp"
#include "App/Text/StringsCatalogue.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace quandrel {
namespace support_texts_catalogue_tests {
namespace {

// The texts support code raises are the catalogue's support rows, so translators see each one.
TEST(SupportTextsCatalogue, EveryRaisedTextIsACatalogueRowWithTheSameEnglish) {
    const auto rows = supportReportingTextCatalogue();
    ASSERT_EQ(rows.size(), SupportTexts::all.size());
    for (const auto& text : SupportTexts::all) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.key == text.key; });
        ASSERT_NE(row, rows.end()) << text.key;
        EXPECT_EQ(row->english, text.english) << text.key;
    }
}

} // namespace
} // namespace support_texts_catalogue_tests
} // namespace quandrel
