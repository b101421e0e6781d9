#pragma once

// How a reader takes one item from the CLIPBOARD selection's owner, apart from the
// X connection: the owner's TARGETS list, the conversion, INCR steps and the size
// limit. The X11 pasteboard drives it over XCB; the fuzzer over replies held in
// memory, since every byte here comes from whichever program owns the clipboard.

#include "Platform/Core/Bytes.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel::platform {

// The reader's property as the server reported it.
struct X11PropertyReply {
    std::uint32_t type = 0; // an atom; 0 (None) when the property does not exist
    std::uint8_t format = 8;
    std::uint32_t bytesAfter = 0; // what did not fit the read
    Bytes value;
};

// What the read needs of the X connection.
class X11SelectionConnection {
public:
    virtual ~X11SelectionConnection() = default;
    // 0 (None) when the server has no such atom.
    virtual std::uint32_t intern(std::string_view name) = 0;
    // Asks the owner to convert the selection to `target` into the reader's property;
    // false when it refused or did not answer in time.
    virtual bool convert(std::uint32_t target) = 0;
    // Waits for the next new value of the reader's property (an INCR step); false
    // when none came in time.
    virtual bool waitForNewValue() = 0;
    // Reads and deletes the reader's property, asking for at most
    // Pasteboard::maximumItemBytes + 4 bytes; none when the server gave no reply.
    virtual std::optional<X11PropertyReply> takeProperty() = 0;
};

struct X11SelectionAtoms {
    std::uint32_t targets = 0;
    std::uint32_t incr = 0;
};

// The type and bytes of a taken property; none when absent or larger than an item may be.
std::optional<std::pair<std::uint32_t, Bytes>> x11TakenValue(std::optional<X11PropertyReply> reply);

// The selection converted to one target, INCR transfers followed; none when the owner
// refused, stalled or offered more than an item may hold.
std::optional<Bytes> convertX11Selection(X11SelectionConnection& connection, const X11SelectionAtoms& atoms,
                                         std::uint32_t target);

// The atoms of a TARGETS answer (32-bit values; a trailing partial one is ignored).
std::vector<std::uint32_t> x11TargetAtoms(ByteView list);

// The item of one type: asked for only when the owner lists it, since some owners
// answer any target with their one item.
std::optional<Bytes> readX11SelectionItem(X11SelectionConnection& connection, const X11SelectionAtoms& atoms,
                                          std::string_view type);

} // namespace quandrel::platform
