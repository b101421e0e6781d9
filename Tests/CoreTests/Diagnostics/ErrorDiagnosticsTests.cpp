#include "Core/Diagnostics/ErrorDiagnostics.hpp"

#include "Platform/Files/Files.hpp"

#include <gtest/gtest.h>
#include <system_error>

using quandrel::ErrorDiagnostics;
namespace platform = quandrel::platform;

namespace a_namespace_whose_name_is_long_enough {
struct AnErrorTypeWithAVeryLongNameThatPassesTheCut : std::exception {};
} // namespace a_namespace_whose_name_is_long_enough

namespace {

struct Level : std::exception {
    explicit Level(int n) : n(n) {}
    int n;
};

std::string digestOfEmpty() {
    return ErrorDiagnostics::digest("");
}

// Throws a chain of errors with the codes level...depth, each nesting the next.
[[noreturn]] void throwChain(int level, int depth) {
    if (level == depth) {
        throw std::system_error(level, std::generic_category());
    }
    try {
        throwChain(level + 1, depth);
    } catch (...) {
        std::throw_with_nested(std::system_error(level, std::generic_category()));
    }
}

template <class Use> void withChain(int depth, Use&& use) {
    try {
        throwChain(1, depth);
    } catch (const std::exception& outer) {
        use(outer);
    }
}

} // namespace

TEST(ErrorDiagnostics, NormalizesStackLines) {
    const std::string long600 = "0 img 0x1 " + std::string(600, 'f');
    const std::vector<std::pair<std::string, std::string>> cases{
        {"3 libc.so.6 0x00007f0000001000 0x0 + 4096", "unsymbolicated + 4096"},
        {"1   QuandrelApple   0x0000000100003f2c   quandrel::Foo::bar(int) #2 + 44",
         "  quandrel::Foo::bar_int_ _2 + 44"},
        {"2 img 0xabc sym\xC3\xA9\xC3\xA9 + 1", "sym__ + 1"},
        {"2 img 0xabc a0x1f + 0x10", "a0x1f + unsymbolicated"},
        {"4 img 0xabc $s5Swift.3foo:x-y_z + 9", "$s5Swift.3foo:x-y_z + 9"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(ErrorDiagnostics::normalizedFrames({line}), std::vector{expected}) << line;
    }
    EXPECT_TRUE(ErrorDiagnostics::normalizedFrames({"0 img 0x1", "", "a b c ", "   "}).empty());
    EXPECT_EQ(ErrorDiagnostics::normalizedFrames({long600}).front().size(), 512u);

    std::vector<std::string> forty{"only three fields"};
    for (int i = 1; i < 40; ++i) {
        forty.push_back(std::to_string(i) + " img 0x1 f" + std::to_string(i) + " + 1");
    }
    EXPECT_EQ(ErrorDiagnostics::normalizedFrames(forty).size(), 31u);
}

TEST(ErrorDiagnostics, AssemblesTheFactsFromAGivenStack) {
    const std::system_error error(ENOENT, std::generic_category());
    const auto empty = ErrorDiagnostics::details(error, {"unusable"});
    EXPECT_EQ(empty.at("exception_stack"), "");
    EXPECT_EQ(empty.at("exception_stack_fingerprint"), "ex-" + digestOfEmpty());
    EXPECT_EQ(digestOfEmpty(), "e3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(empty.count("exception_top_frame"), 0u);
    EXPECT_EQ(empty.at("exception_domain"), "NSPOSIXErrorDomain");
    EXPECT_EQ(empty.at("exception_code"), std::to_string(ENOENT));
    EXPECT_EQ(empty.at("exception_stack_kind"), "catch_site");
    EXPECT_EQ(empty.at("exception_type"), "std::system_error");
    EXPECT_EQ(empty.count("underlying_error_count"), 0u);

    const std::string wide = "0 img 0x1 " + std::string(600, 'w');
    const auto facts = ErrorDiagnostics::details(error, {wide, "1 img 0x2 caller + 3"});
    EXPECT_EQ(facts.at("exception_stack"), std::string(512, 'w') + "\ncaller + 3");
    EXPECT_EQ(facts.at("exception_top_frame"), std::string(64, 'w'));
    EXPECT_EQ(facts.at("exception_stack_fingerprint"),
              "ex-" + ErrorDiagnostics::digest(facts.at("exception_stack")));
}

TEST(ErrorDiagnostics, HashesEveryDomainButThePlatformOnes) {
    EXPECT_EQ(ErrorDiagnostics::domain("NSCocoaErrorDomain"), "NSCocoaErrorDomain");
    EXPECT_EQ(ErrorDiagnostics::domain("NSURLErrorDomain"), "NSURLErrorDomain");
    const std::string hashed = ErrorDiagnostics::domain("quandrel::platform::FileError");
    EXPECT_EQ(hashed, "domain-" + ErrorDiagnostics::digest("quandrel::platform::FileError"));
    EXPECT_EQ(hashed.size(), 7u + 32u);

    const auto fileError = platform::FileError::posix("rename", "/tmp/x", EACCES);
    const auto facts = ErrorDiagnostics::details(fileError, {});
    EXPECT_EQ(facts.at("exception_type"), "quandrel::platform::FileError");
    EXPECT_EQ(facts.at("exception_domain"), hashed);
    EXPECT_EQ(facts.at("exception_code"), std::to_string(EACCES));

    const a_namespace_whose_name_is_long_enough::AnErrorTypeWithAVeryLongNameThatPassesTheCut longName;
    EXPECT_EQ(ErrorDiagnostics::details(longName, {}).at("exception_type"),
              "a_namespace_whose_name_is_long_enough::AnErrorTypeWithAVeryLongN");
}

TEST(ErrorDiagnostics, FollowsAtMostFourUnderlyingErrors) {
    withChain(6, [](const std::exception& outer) {
        const auto facts = ErrorDiagnostics::details(outer, {});
        EXPECT_EQ(facts.at("exception_type"), "std::system_error")
            << "the thrown type, not the nesting wrapper";
        EXPECT_EQ(facts.at("exception_code"), "1");
        EXPECT_EQ(facts.at("underlying_error_count"), "4");
        EXPECT_EQ(facts.at("underlying_error_code"), "5");
        EXPECT_EQ(facts.at("underlying_error_domain"), "NSPOSIXErrorDomain");
    });
    withChain(2, [](const std::exception& outer) {
        const auto facts = ErrorDiagnostics::details(outer, {});
        EXPECT_EQ(facts.at("underlying_error_count"), "1");
        EXPECT_EQ(facts.at("underlying_error_code"), "2");
    });
    try {
        try {
            throw 42; // something that is not an error object
        } catch (...) {
            std::throw_with_nested(Level(1));
        }
    } catch (const std::exception& outer) {
        EXPECT_EQ(ErrorDiagnostics::details(outer, {}).count("underlying_error_count"), 0u);
    }
}

TEST(ErrorDiagnostics, CapturesTheCallingThreadsStack) {
    const std::runtime_error error("boom");
    const auto facts = ErrorDiagnostics::details(error);
    ASSERT_FALSE(facts.at("exception_stack").empty());
    EXPECT_EQ(facts.at("exception_stack_fingerprint"),
              "ex-" + ErrorDiagnostics::digest(facts.at("exception_stack")));
    EXPECT_LE(std::count(facts.at("exception_stack").begin(), facts.at("exception_stack").end(), '\n'), 31);
    EXPECT_EQ(facts.count("exception_top_frame"), 1u);
    EXPECT_EQ(facts.at("exception_type"), "std::runtime_error");
    EXPECT_EQ(facts.count("exception_message"), 0u) << "no error text among the facts";
}
