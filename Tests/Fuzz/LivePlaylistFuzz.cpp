// Exists for: the HLS playlist rewrites and segment lookup.
// Reach: playlistWithHintedPartListed@12 playlistWithNextSegmentAwaited@8 listedSegmentURI
// Any playlist text the HLS reader is shown is either left alone or rewritten into a
// playlist that is still a playlist, never much longer than what came in, and the
// segment lookup never reads past it.
#include "Platform/Media/MediaPlayer.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace platform = quandrel::platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view awaited = "quandrel-awaited://next";
    const auto bounded = [&](const std::string& out) {
        return out.starts_with("#EXTM3U") && out.size() <= 2 * text.size() + 512;
    };
    if (const auto hinted = platform::playlistWithHintedPartListed(text); hinted && !bounded(*hinted)) {
        std::abort();
    }
    if (const auto listing = platform::playlistWithNextSegmentAwaited(text, awaited)) {
        if (!bounded(listing->playlist) || listing->playlist.find(awaited) == std::string::npos) {
            std::abort();
        }
        (void)platform::listedSegmentURI(text, listing->sequence);
    }
    (void)platform::listedSegmentURI(text, 0);
    return 0;
}
