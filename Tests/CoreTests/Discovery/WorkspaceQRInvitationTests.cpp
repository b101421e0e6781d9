#include "Core/Discovery/WorkspaceQRCodeGenerator.hpp"
#include "Core/Discovery/WorkspaceQRInvitation.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace quandrel;
using InvitationError = WorkspaceQRInvitationError;
using namespace std::chrono_literals;

namespace {

const auto wallNow = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
const std::string deviceID = "mac-00000000-0000-4000-8000-000000000001";
const std::string sid = "AbCdEfGhIjKlMnOpQrStUv";
const std::string token = "AAAAAAAAAAAAAAAAAAAAAA";
const std::string fingerprint = "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM";
const std::string expectedURL =
    "zorvalis://connect?v=2&h=192.168.1.20&o=48225&d=mac-00000000-0000-4000-8000-000000000001"
    "&s=AbCdEfGhIjKlMnOpQrStUv&p=m&i=AAAAAAAAAAAAAAAAAAAAAA&k=LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM&j="
    "c";

struct Fields {
    std::string invitationID = token;
    std::optional<std::string> serviceInstanceID = sid;
    std::string deviceID = ::deviceID;
    std::string platform = "macos";
    std::string host = "192.168.1.20";
    std::uint16_t port = 48225;
    std::optional<std::string> journeyHint = std::string("mobile_camera");
    std::string fingerprint = ::fingerprint;
};

WorkspaceQRInvitation make(const Fields& f, const platform::ContinuousTimeSource& clock) {
    return WorkspaceQRInvitation::make(f.invitationID, f.serviceInstanceID, f.deviceID, "Studio", f.platform,
                                       f.host, f.port, {"workspace.host"}, f.journeyHint, wallNow + 300s,
                                       wallNow, f.fingerprint, clock);
}

std::optional<InvitationError> errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const InvitationError& error) {
        return error;
    }
    return std::nullopt;
}

// Replaces the first "name=value" item's value in a URL.
std::string withItem(std::string url, const std::string& name, const std::string& value) {
    const auto start =
        url.find((url.find("?" + name + "=") != std::string::npos ? "?" : "&") + name + "=") + 1;
    const auto end = url.find('&', start);
    url.replace(start, end == std::string::npos ? std::string::npos : end - start, name + "=" + value);
    return url;
}

std::string decodedByZbar(const platform::GrayImage& image, const std::filesystem::path& folder) {
    const auto file = folder / "invitation.pgm";
    const Bytes pgm = platform::portableGraymap(image);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pgm.data()), static_cast<std::streamsize>(pgm.size()));
    // zbarimg's notes (it looks for a system bus) go to stderr; only the symbol matters.
    const std::string command = "zbarimg --quiet --raw '" + file.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "<popen failed>";
    }
    std::string output;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    if (status != 0) {
        return "<zbarimg exit " + std::to_string(status) + ">: " + output;
    }
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

} // namespace

TEST(WorkspaceQRInvitation, WritesTheExactURL) {
    platform::ManualContinuousTime clock;
    EXPECT_EQ(make({}, clock).encodedURL(), expectedURL);

    Fields windows;
    windows.platform = "windows";
    windows.journeyHint.reset();
    const auto url = make(windows, clock).encodedURL();
    EXPECT_EQ(url, "zorvalis://connect?v=2&h=192.168.1.20&o=48225&d=" + deviceID + "&s=" + sid +
                       "&p=w&i=" + token + "&k=" + fingerprint);
}

TEST(WorkspaceQRInvitation, EscapesTextThatWouldChangeTheQuery) {
    platform::ManualContinuousTime clock;
    Fields fields;
    fields.deviceID = "mac 1&k=x+y=%#é";
    const auto url = make(fields, clock).encodedURL();
    EXPECT_NE(url.find("&d=mac%201%26k%3Dx%2By%3D%25%23%C3%A9&"), std::string::npos) << url;
    EXPECT_EQ(WorkspaceQRInvitation::fromEncodedURL(url, wallNow, clock).deviceID(), fields.deviceID);
}

TEST(WorkspaceQRInvitation, InitializerChecks) {
    platform::ManualContinuousTime clock;
    struct Case {
        const char* name;
        std::function<void(Fields&)> change;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"as given", [](Fields&) {}, true},
        {"no instance", [](Fields& f) { f.serviceInstanceID.reset(); }, false},
        {"blank instance", [](Fields& f) { f.serviceInstanceID = " \n"; }, false},
        {"instance of 128 bytes", [](Fields& f) { f.serviceInstanceID = std::string(128, 's'); }, true},
        {"instance of 129 bytes", [](Fields& f) { f.serviceInstanceID = std::string(129, 's'); }, false},
        {"device of 256 bytes", [](Fields& f) { f.deviceID = std::string(256, 'd'); }, true},
        {"device of 257 bytes", [](Fields& f) { f.deviceID = std::string(257, 'd'); }, false},
        {"blank device", [](Fields& f) { f.deviceID = "  "; }, false},
        {"platform ipados", [](Fields& f) { f.platform = "ipados"; }, false},
        {"platform in capitals", [](Fields& f) { f.platform = "MACOS"; }, false},
        {"host 1.0.0.0", [](Fields& f) { f.host = "1.0.0.0"; }, true},
        {"host 223.255.255.255", [](Fields& f) { f.host = "223.255.255.255"; }, true},
        {"host 10.0.0.1", [](Fields& f) { f.host = "10.0.0.1"; }, true},
        {"host 0.0.0.0", [](Fields& f) { f.host = "0.0.0.0"; }, false},
        {"host 0.1.2.3", [](Fields& f) { f.host = "0.1.2.3"; }, false},
        {"host 127.0.0.1", [](Fields& f) { f.host = "127.0.0.1"; }, false},
        {"host 224.0.0.1", [](Fields& f) { f.host = "224.0.0.1"; }, false},
        {"host 1.2.3.04", [](Fields& f) { f.host = "1.2.3.04"; }, false},
        {"host 010.1.2.3", [](Fields& f) { f.host = "010.1.2.3"; }, false},
        {"host 256.1.1.1", [](Fields& f) { f.host = "256.1.1.1"; }, false},
        {"host 1.2.3", [](Fields& f) { f.host = "1.2.3"; }, false},
        {"host 1.2.3.4.5", [](Fields& f) { f.host = "1.2.3.4.5"; }, false},
        {"host 1..2.3", [](Fields& f) { f.host = "1..2.3"; }, false},
        {"host with a blank", [](Fields& f) { f.host = " 10.0.0.1"; }, false},
        {"host with a sign", [](Fields& f) { f.host = "+10.0.0.1"; }, false},
        {"host name", [](Fields& f) { f.host = "studio.local"; }, false},
        {"port 0", [](Fields& f) { f.port = 0; }, false},
        {"no journey", [](Fields& f) { f.journeyHint.reset(); }, true},
        {"unknown journey", [](Fields& f) { f.journeyHint = "camera"; }, false},
        {"token unchecked", [](Fields& f) { f.invitationID = "x"; }, true},
    };
    for (const auto& c : cases) {
        Fields fields;
        c.change(fields);
        const auto error = errorOf([&] { (void)make(fields, clock); });
        EXPECT_EQ(!error.has_value(), c.valid) << c.name;
        if (error) {
            EXPECT_EQ(*error, InvitationError::invalidInvitation()) << c.name;
        }
    }
}

TEST(WorkspaceQRInvitation, WriterChecksTokenAndFingerprint) {
    platform::ManualContinuousTime clock;
    for (const std::string& bad : {std::string(21, 'A'), std::string(23, 'A'), std::string(21, 'A') + "+",
                                   std::string(21, 'A') + "="}) {
        Fields fields;
        fields.invitationID = bad;
        EXPECT_EQ(errorOf([&] { (void)make(fields, clock).encodedURL(); }),
                  InvitationError::invalidInvitation())
            << bad;
    }
    Fields fields;
    fields.fingerprint = fingerprint.substr(1);
    EXPECT_EQ(errorOf([&] { (void)make(fields, clock).encodedURL(); }), InvitationError::invalidInvitation());
}

TEST(WorkspaceQRInvitation, ReadingBackKeepsEveryCarriedField) {
    platform::ManualContinuousTime clock;
    const auto written = make({}, clock);
    clock.advance(42s);
    const auto read = WorkspaceQRInvitation::fromEncodedURL(written.encodedURL(), wallNow, clock);
    EXPECT_EQ(read.version(), 2);
    EXPECT_EQ(read.invitationID(), token);
    EXPECT_EQ(read.serviceInstanceID(), sid);
    EXPECT_EQ(read.deviceID(), deviceID);
    EXPECT_EQ(read.platform(), "macos");
    EXPECT_EQ(read.host(), "192.168.1.20");
    EXPECT_EQ(read.port(), 48225);
    EXPECT_EQ(read.journeyHint(), "mobile_camera");
    EXPECT_EQ(read.hostIdentityFingerprint(), fingerprint);
    EXPECT_EQ(read.displayName(), "192.168.1.20");
    EXPECT_EQ(read.capabilities(), (std::vector<std::string>{"workspace.host", "secure.channel.v1"}));
    EXPECT_EQ(read.expiresAt(), WorkspaceQRInvitation::distantFuture());
    // The reader's copy gets its own 300 s from the moment it was read.
    EXPECT_EQ(read.deadline(), clock.now() + 300s);
    EXPECT_NE(read, written);

    // Scheme and host are matched without regard to case; "+" stays a plus.
    const auto capitals = WorkspaceQRInvitation::fromEncodedURL(
        "ZORVALIS://CONNECT/?v=2&h=192.168.1.20&o=+48225&d=mac+1&s=" + sid + "&p=w&i=" + token +
            "&k=" + fingerprint,
        wallNow, clock);
    EXPECT_EQ(capitals.deviceID(), "mac+1");
    EXPECT_EQ(capitals.port(), 48225);
    EXPECT_EQ(capitals.platform(), "windows");
    EXPECT_EQ(capitals.journeyHint(), std::nullopt);
}

TEST(WorkspaceQRInvitation, ReaderRefusals) {
    platform::ManualContinuousTime clock;
    const std::string url = expectedURL;
    struct Case {
        const char* name;
        std::string text;
        InvitationError expected;
    };
    const auto payload = InvitationError::invalidPayload();
    const auto invitation = InvitationError::invalidInvitation();
    const std::vector<Case> cases = {
        {"over 2048 bytes", withItem(url, "d", std::string(2048, 'd')), payload},
        {"not a URL", "zorvalis://connect?v=2&h=1 2", payload},
        {"bad escape", withItem(url, "d", "%zz"), payload},
        {"escape of invalid UTF-8", withItem(url, "d", "%FF"), payload},
        {"other scheme", "https" + url.substr(8), payload},
        {"no scheme", url.substr(9), payload},
        {"other host", "zorvalis://connekt" + url.substr(18), payload},
        {"a path", "zorvalis://connect/x" + url.substr(18), payload},
        {"a port", "zorvalis://connect:1" + url.substr(18), payload},
        {"a fragment", url + "#x", payload},
        {"a user", "zorvalis://me@connect" + url.substr(18), payload},
        {"no query", "zorvalis://connect", payload},
        {"item without value", url + "&x", payload},
        {"duplicate item", url + "&h=192.168.1.20", payload},
        {"tenth item", url + "&x=1", payload},
        {"unknown name", withItem(url, "j", "c").replace(url.rfind("&j="), 3, "&q="), payload},
        {"name in capitals", "zorvalis://connect?V=2" + url.substr(22), payload},
        {"version 3", withItem(url, "v", "3"), payload},
        {"missing h", url.substr(0, url.find("&h=")) + url.substr(url.find("&o=")), payload},
        {"port 65536", withItem(url, "o", "65536"), payload},
        {"port -5", withItem(url, "o", "-5"), payload},
        {"empty port", withItem(url, "o", ""), payload},
        {"port 0", withItem(url, "o", "0"), invitation},
        {"short token", withItem(url, "i", token.substr(1)), payload},
        {"token with =", withItem(url, "i", token.substr(1) + "="), payload},
        {"short fingerprint", withItem(url, "k", fingerprint.substr(1)), payload},
        {"platform x", withItem(url, "p", "x"), payload},
        {"journey x", withItem(url, "j", "x"), payload},
        {"loopback host", withItem(url, "h", "127.0.0.1"), invitation},
        {"blank device", withItem(url, "d", "%20"), invitation},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { (void)WorkspaceQRInvitation::fromEncodedURL(c.text, wallNow, clock); }),
                  c.expected)
            << c.name << ": " << c.text;
    }
}

TEST(WorkspaceQRInvitation, ExpiresExactlyAfterThreeHundredSeconds) {
    platform::ManualContinuousTime clock;
    const auto invitation = make({}, clock); // expiresAt says 300 s, but only the deadline counts
    clock.advance(299'999ms);
    EXPECT_FALSE(invitation.isExpired(clock));
    EXPECT_FALSE(invitation.isExpired(wallNow + std::chrono::hours(1000), clock));
    clock.advance(1ms);
    EXPECT_TRUE(invitation.isExpired(clock));
    EXPECT_TRUE(invitation.isExpired(wallNow - std::chrono::hours(1000), clock));
}

TEST(WorkspaceQRInvitation, RandomTokensAreTwentyTwoURLSafeCharacters) {
    const auto first = WorkspaceQRInvitation::randomToken();
    EXPECT_TRUE(WorkspaceQRInvitationRules::isToken(first, 22)) << first;
    EXPECT_NE(first, WorkspaceQRInvitation::randomToken());
}

TEST(WorkspaceQRCodeGenerator, RenderedCodeDecodesToTheURLWithAnIndependentReader) {
    quandrel::testing::TemporaryFolder folder;
    for (const char* level : {"L", "M", "Q", "H"}) {
        const auto image = WorkspaceQRCodeGenerator::cgImage(expectedURL, level);
        ASSERT_TRUE(image.has_value()) << level;
        EXPECT_EQ(image->width % WorkspaceQRCodeGenerator::scale, 0u);
        EXPECT_EQ(decodedByZbar(*image, folder.path()), expectedURL) << level;
    }
    EXPECT_FALSE(WorkspaceQRCodeGenerator::image(expectedURL, "X").has_value());
    EXPECT_FALSE(WorkspaceQRCodeGenerator::image("", "M").has_value());
    EXPECT_FALSE(WorkspaceQRCodeGenerator::image(std::string(4000, 'a'), "H").has_value());
}
