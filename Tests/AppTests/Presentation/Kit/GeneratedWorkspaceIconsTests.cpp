#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace quandrel {
namespace generated_workspace_icons_tests {
namespace {

using Kind = TessalyPathElement::Kind;

TEST(TessalyWorkspaceIconName, NamesAreExactAndInOrder) {
    EXPECT_EQ(parseTessalyWorkspaceIconName("shieldCheck"), TessalyWorkspaceIconName::shieldCheck);
    EXPECT_EQ(parseTessalyWorkspaceIconName("ShieldCheck"), std::nullopt);
    EXPECT_EQ(parseTessalyWorkspaceIconName(""), std::nullopt);
    EXPECT_EQ(parseTessalyWorkspaceIconName("shieldCheck "), std::nullopt);
    const auto& all = TessalyWorkspaceIconNames::allCases;
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(toString(all.front()), "settingsApp");
    EXPECT_EQ(toString(all[11]), "shieldCheck");
    EXPECT_EQ(toString(all.back()), "warning");
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        EXPECT_EQ(parseTessalyWorkspaceIconName(toString(all[i])), all[i]);
        EXPECT_FALSE(TessalyWorkspaceIcon::path(all[i]).empty()) << toString(all[i]);
    }
}

TEST(TessalyPathParser, ReadsEveryCommand) {
    const auto path = parseTessalyPath("M 1,2 L 3.5,4 C 1,2 3,4 5,6 Z E 8.5,8.5,7,7");
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 5u);
    EXPECT_EQ((*path)[0], (TessalyPathElement{Kind::move, {1, 2}}));
    EXPECT_EQ((*path)[1], (TessalyPathElement{Kind::line, {3.5, 4}}));
    EXPECT_EQ((*path)[2], (TessalyPathElement{Kind::curve, {1, 2, 3, 4, 5, 6}}));
    EXPECT_EQ((*path)[3].kind, Kind::close);
    EXPECT_EQ((*path)[4], (TessalyPathElement{Kind::ellipse, {8.5, 8.5, 7, 7}}));
}

TEST(TessalyPathParser, RefusesAnythingElse) {
    for (const char* text : {"",
                             " ",
                             "M 1,2 ",
                             " M 1,2",
                             "M  1,2",
                             "M 1",
                             "M 1,2,3",
                             "M 1,2 L 3",
                             "L 1,2",
                             "Z",
                             "M 1,2 Z L 3,4",
                             "C 1,2 3,4 5,6",
                             "M 1,2 C 1,2 3,4",
                             "Q 1,2",
                             "m 1,2",
                             "M 1e2,3",
                             "M +1,2",
                             "M nan,2",
                             "M 1,,2",
                             "E 1,2,3",
                             "E 1,2,-3,4",
                             "M 1,2 X"}) {
        EXPECT_EQ(parseTessalyPath(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(TessalyWorkspaceIcon, ScalesTheGridAndStrokesAllButTheDot) {
    const auto big = TessalyWorkspaceIcon{TessalyWorkspaceIconName::chevronRight, 48}.drawing();
    ASSERT_TRUE(big);
    EXPECT_FALSE(big->filled);
    EXPECT_EQ(big->lineWidth, 3.5);
    EXPECT_EQ(big->path[1], (TessalyPathElement{Kind::line, {30, 24}}));
    EXPECT_EQ((TessalyWorkspaceIcon{TessalyWorkspaceIconName::clock, 24}.drawing()->lineWidth), 1.75);

    for (const auto name : TessalyWorkspaceIconNames::allCases) {
        const auto drawing = TessalyWorkspaceIcon{name, 24}.drawing();
        ASSERT_TRUE(drawing);
        EXPECT_EQ(drawing->filled, name == TessalyWorkspaceIconName::statusDot) << toString(name);
    }
    const auto dot = TessalyWorkspaceIcon{TessalyWorkspaceIconName::statusDot, 24}.drawing();
    ASSERT_EQ(dot->path.size(), 1u);
    const auto& e = dot->path[0].values; // diameter 7 centred at (12, 12)
    EXPECT_EQ(e[2], 7);
    EXPECT_EQ(e[3], 7);
    EXPECT_EQ(e[0] + e[2] / 2, 12);
    EXPECT_EQ(e[1] + e[3] / 2, 12);

    EXPECT_FALSE((TessalyWorkspaceIcon{TessalyWorkspaceIconName::warning, 0}.drawing()));
    EXPECT_FALSE((TessalyWorkspaceIcon{TessalyWorkspaceIconName::warning, -4}.drawing()));
}

TEST(SymbolGlyphs, DrawInAFontSizedBoxWithWeightedStrokes) {
    const auto regular = SymbolGlyphs::drawing("circle", 24, 400);
    ASSERT_TRUE(regular);
    EXPECT_FALSE(regular->filled);
    EXPECT_EQ(regular->lineWidth, 1.5);
    EXPECT_EQ(SymbolGlyphs::drawing("circle", 48, 700)->lineWidth, 4);
    EXPECT_EQ(SymbolGlyphs::drawing("circle", 24, 550)->lineWidth, 1.75);
    const auto filled = SymbolGlyphs::drawing("checkmark.circle.fill", 16, 600);
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->filled);
    EXPECT_TRUE(filled->evenOdd);
    EXPECT_FALSE(SymbolGlyphs::drawing("no.such.symbol", 16, 400));
    EXPECT_FALSE(SymbolGlyphs::drawing("circle", 0, 400));
    for (const auto& glyph : SymbolGlyphs::table) {
        EXPECT_TRUE(parseTessalyPath(glyph.path)) << glyph.name;
    }
}

// Every symbol name the views or presentations ask for has a glyph.
TEST(SymbolGlyphs, EverySymbolNameInTheViewsHasAGlyph) {
    const std::filesystem::path root = QUANDREL_SOURCE_ROOT;
    // QML: literals on a line that sets a property named symbol...; C++: literals
    // on a line that assigns a symbol field.
    const std::regex qmlLine(R"((\b[a-zA-Z]*[sS]ymbol[a-zA-Z]*\s*:)|Symbol\s*\{)");
    const std::regex cppLine(R"(\b[a-zA-Z]*[sS]ymbol[a-zA-Z]*\s*(=|\{))");
    const std::regex literal(R"re("([a-z][a-z0-9]*(\.[a-z0-9]+)*)")re");
    std::set<std::string> missing;
    int seen = 0;
    for (const auto& folder : {root / "Sources/App", root / "Tests/AppViewTests"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const auto extension = entry.path().extension();
            // The gallery's pages are QML kept in C++ strings.
            const bool qml =
                extension == ".qml" ||
                (extension == ".cpp" && entry.path().string().find("gallery") != std::string::npos);
            const bool cpp = (extension == ".cpp" || extension == ".hpp") &&
                             entry.path().string().find("Presentation") != std::string::npos;
            if (!qml && !cpp) {
                continue;
            }
            std::ifstream file(entry.path());
            std::string line;
            while (std::getline(file, line)) {
                if (!std::regex_search(line, qml ? qmlLine : cppLine) ||
                    line.find("SymbolGlyph{") != std::string::npos) {
                    continue;
                }
                for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) {
                    ++seen;
                    if (!SymbolGlyphs::contains((*it)[1].str())) {
                        missing.insert((*it)[1].str() + " in " + entry.path().filename().string());
                    }
                }
            }
        }
    }
    EXPECT_GT(seen, 0);
    std::ostringstream list;
    for (const auto& name : missing) {
        list << name << '\n';
    }
    EXPECT_TRUE(missing.empty()) << list.str();
}

} // namespace
} // namespace generated_workspace_icons_tests
} // namespace quandrel
