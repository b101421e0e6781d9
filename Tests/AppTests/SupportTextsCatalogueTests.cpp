#include "QuandrelApple/Support/MacSupportReportingText.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace quandrel {
namespace mac_support_texts_catalogue_tests {
namespace {

// The texts support code raises are the catalogue's support rows, so translators see each one.
TEST(MacSupportTextsCatalogue, EveryRaisedTextIsACatalogueRowWithTheSameEnglish) {
    const auto rows = macSupportReportingTextCatalogue();
    ASSERT_EQ(rows.size(), MacSupportTexts::all.size());
    for (const auto& text : MacSupportTexts::all) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.key == text.key; });
        ASSERT_NE(row, rows.end()) << text.key;
        EXPECT_EQ(row->english, text.english) << text.key;
    }
}

} // namespace
} // namespace mac_support_texts_catalogue_tests
} // namespace quandrel
