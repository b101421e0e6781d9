#include "Platform/Text/DisplayText.hpp"

#include <gtest/gtest.h>

namespace display_text_tests {
namespace {

using quandrel::platform::displayName;
using quandrel::platform::displayNameInSentence;
using quandrel::platform::displayText;
using quandrel::platform::isPlainDisplayText;
using quandrel::platform::shortIdentifier;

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

// A name is drawn without what would hide or reorder it; one with nothing left to
// see is drawn as the device's short id.
TEST(DisplayText, ANameIsDrawnWithoutItsHiddenCharactersOrAsTheDevicesShortID) {
    const std::pair<const char*, std::string> cases[] = {
        {"Stu\u00ADdio", "Studio"},                                   // soft hyphen
        {"\uFEFFStudio", "Studio"},                                   // byte order mark
        {"Stu\u200Bdio", "Studio"},                                   // zero-width space
        {"Stu\u2060dio", "Studio"},                                   // word joiner
        {"Stu\u034Fdio", "Studio"},                                   // combining grapheme joiner
        {"Studio\U000E0041\U000E007F", "Studio"},                     // tag characters
        {"Phone\u202Egpj.exe", "Phonegpj.exe"},                       // an override cannot turn it round
        {"\u2067Phone\u2069 \u200Fx", "Phone x"},                     // isolates and marks
        {"Stu\ndio\t2\x7F", "Stu dio 2"},                             // controls
        {"  Anna\u2019s   tablet \u00A0", "Anna\u2019s tablet"},      // white space at the ends and in runs
        {"A\u2800\u2800B", "A B"},                                    // blank Braille between words
        {"\u0645\u06CC\u200C\u062E", "\u0645\u06CC\u200C\u062E"},     // a joiner its script spells with stays
        {"\U0001F468\u200D\U0001F469", "\U0001F468\u200D\U0001F469"}, // and one inside an emoji
        {"Caf\u00E9 \u6771\u4EAC", "Caf\u00E9 \u6771\u4EAC"},
        // Nothing to see.
        {"", "mac-1"},
        {"   ", "mac-1"},
        {"\u00A0\u3000\u2003", "mac-1"},       // NBSP, ideographic and em spaces
        {"\u2800", "mac-1"},                   // blank Braille pattern
        {"\u3164\u115F\u1160\uFFA0", "mac-1"}, // Hangul fillers
        {"\u200B\u2060\uFEFF\u00AD\u034F", "mac-1"},
        {"\u202E \u2066", "mac-1"},
        {"\U000E0041", "mac-1"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(displayName(name, "mac-1"), expected) << name;
    }
    EXPECT_EQ(displayName("\u202E", "mac\u202E1"), std::string("mac") + shown + "1"); // the id is outside text too
    EXPECT_EQ(displayNameInSentence("\u2800", "mac-1"), "\u2068mac-1\u2069");
    EXPECT_EQ(displayNameInSentence("Ann\u202Ea", "mac-1"), "\u2068Anna\u2069");
}

TEST(DisplayText, AShortIdentifierIsItsFirstEightCharactersToSee) {
    EXPECT_EQ(shortIdentifier("4f1c2d9e-0000-4000-8000-000000000001"), "4f1c2d9e");
    EXPECT_EQ(shortIdentifier("\u200B\u202Eab"), "ab");
    EXPECT_EQ(shortIdentifier("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"),
              "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"); // characters, not bytes
    EXPECT_EQ(shortIdentifier("\u2800\u2800"), "");
}

} // namespace
} // namespace display_text_tests
