#include "Platform/Text/DisplayText.hpp"

#include <gtest/gtest.h>

namespace display_text_tests {
namespace {

using quandrel::platform::displayName;
using quandrel::platform::displayText;
using quandrel::platform::isPlainDisplayText;

constexpr const char* shown = "\uFFFD";

// Names that would draw exactly like another, or hide what follows them.
TEST(DisplayText, EveryHiddenOrFormatCharacterIsShown) {
    const std::pair<const char*, std::string> cases[] = {
        {"Stu\u200Bdio", std::string("Stu") + shown + "dio"},        // zero-width space
        {"Stu\u200Ddio", std::string("Stu") + shown + "dio"},        // joiner between Latin letters
        {"Stu\u200Cdio", std::string("Stu") + shown + "dio"},        // non-joiner between Latin letters
        {"Stu\u2060dio", std::string("Stu") + shown + "dio"},        // word joiner
        {"\uFEFFStudio", std::string(shown) + "Studio"},             // byte order mark
        {"Stu\u00ADdio", std::string("Stu") + shown + "dio"},        // soft hyphen
        {"Studio\U000E0041\U000E007F", std::string("Studio") + shown + shown}, // tag characters
        {"Stu\uFFF9dio\uFFFA\uFFFB", std::string("Stu") + shown + "dio" + shown + shown}, // annotations
        {"Stu\u200Edio\u200F\u061C", std::string("Stu") + shown + "dio" + shown + shown}, // bidi marks
        {"Stu\u202Edio", std::string("Stu") + shown + "dio"},        // override
        {"Stu\u2067dio", std::string("Stu") + shown + "dio"},        // isolate
        {"Stu\ndio\x7F", std::string("Stu") + shown + "dio" + shown}, // controls
        {"Stu\u034Fdio", std::string("Stu") + shown + "dio"},        // combining grapheme joiner
        {"Stu\uFE0Fdio", std::string("Stu") + shown + "dio"},        // a selector after a letter
        {"\u3164", shown},                                           // Hangul filler, drawn blank
        {"Stu\xFF" "dio", std::string("Stu") + shown + "dio"},       // invalid UTF-8
        // What belongs to what is drawn stays.
        {"Studio", "Studio"},
        {"Café 東京", "Café 東京"},
        {"\u2764\uFE0F", "\u2764\uFE0F"},                                          // emoji presentation
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"}, // family
        {"\U0001F44D\U0001F3FD\u200D\U0001F525", "\U0001F44D\U0001F3FD\u200D\U0001F525"}, // with a modifier
        {"1\uFE0F\u20E3", "1\uFE0F\u20E3"},                                        // keycap
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"},                  // Devanagari half form
        {"\u845B\U000E0100", "\u845B\U000E0100"},                                  // ideographic variation
        {"\u200D\U0001F525", std::string(shown) + "\U0001F525"},                    // a joiner with nothing before
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(displayText(name), expected) << name;
        // A request may name itself only with what is drawn as it is.
        EXPECT_EQ(isPlainDisplayText(name), expected == name) << name;
    }
}

TEST(DisplayText, ANameWithNothingToSeeIsShownAsTheDevicesID) {
    EXPECT_EQ(displayName("\u200B\u2060\uFEFF", "mac-1"), "mac-1");
    EXPECT_EQ(displayName(" \u200B \u3000", "mac-1"), "mac-1");
    EXPECT_EQ(displayName("", "mac-1"), "mac-1");
    EXPECT_EQ(displayName("\u202E", "mac\u202E1"), std::string("mac") + shown + "1"); // the id is outside text too
    EXPECT_EQ(displayName("A\u200B", "mac-1"), std::string("A") + shown);
    EXPECT_EQ(displayName("\u2764\uFE0F", "mac-1"), "\u2764\uFE0F");
}

} // namespace
} // namespace display_text_tests
