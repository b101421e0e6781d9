// Exists for: WorkspaceFileChunkMetadata::read, the file chunk metadata's fast reader.
// Reach: WorkspaceFileChunkMetadata::read WorkspaceFileChunkMetadataView::read@9
// Any bytes offered as a file chunk's metadata to the reader of its sender's own
// form: either not read (they go to the general reader), or read into fields that
// the general reader finds in the same bytes, written again byte for byte.
#include "Platform/Json/Json.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quandrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto fields = WorkspaceFileChunkMetadata::read(text);
    if (!fields) {
        return 0;
    }
    if (platform::parseJsonValue(text) != fields->toJson() || fields->text() != text) {
        std::abort();
    }
    return 0;
}
