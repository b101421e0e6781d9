#pragma once

// The binary payload form the channel carries beside its JSON payloads (the file
// feature's chunk frame). The channel recognises such a payload, checks it before it
// goes out or is handed on, and rewrites it for a peer that did not announce the
// form; it never reads one otherwise. The feature that owns the form defines
// secureChannelV1BinaryPayloadForm() beside its codec (WorkspaceFileBinaryCodec.cpp),
// so the channel includes no feature and the feature's codec builds on the channel.

#include "Platform/Core/Bytes.hpp"

#include <memory>
#include <string_view>

namespace quandrel {

// A received binary packet as the form's check left it; the channel hands it on.
struct WorkspaceFileCheckedPacket;

struct SecureChannelV1BinaryPayloadForm {
    // Announced by both ends: binary payloads then travel as they are.
    std::string_view capability;
    // Announced by both ends: transfers may reach the large limit.
    std::string_view largeTransfersCapability;
    // Whether the payload is in the binary form (its head only).
    bool (*isBinary)(ByteView payload);
    // Throws SecureChannelV1TransportFailure (or the JSON reader's error) for a
    // binary payload that is not well formed.
    void (*check)(ByteView payload);
    // The same check, keeping what it found; throws as check() does.
    std::shared_ptr<const WorkspaceFileCheckedPacket> (*checkPacket)(Bytes payload);
    // A binary payload checked and rewritten in the JSON form; any other unchanged.
    Bytes (*asJson)(ByteView payload);
};

const SecureChannelV1BinaryPayloadForm& secureChannelV1BinaryPayloadForm();

} // namespace quandrel
