#include "Platform/Pasteboard/X11SelectionRead.hpp"

#include "Platform/Pasteboard/Pasteboard.hpp"

#include <cstring>

namespace quandrel::platform {

std::optional<std::pair<std::uint32_t, Bytes>> x11TakenValue(std::optional<X11PropertyReply> reply) {
    if (!reply || reply->type == 0 || reply->bytesAfter > 0 ||
        reply->value.size() > Pasteboard::maximumItemBytes) {
        return std::nullopt;
    }
    return std::make_pair(reply->type, std::move(reply->value));
}

std::optional<Bytes> convertX11Selection(X11SelectionConnection& connection, const X11SelectionAtoms& atoms,
                                         std::uint32_t target) {
    if (!connection.convert(target)) {
        return std::nullopt;
    }
    auto first = x11TakenValue(connection.takeProperty());
    if (!first) {
        return std::nullopt;
    }
    if (first->first != atoms.incr) {
        return std::move(first->second);
    }
    // INCR: every new value is the next step, an empty one the end.
    Bytes bytes;
    while (true) {
        if (!connection.waitForNewValue()) {
            return std::nullopt;
        }
        auto step = x11TakenValue(connection.takeProperty());
        if (!step || step->first == atoms.incr) {
            continue; // the announcement's own notification, or a property already taken
        }
        if (step->second.empty()) {
            return bytes;
        }
        if (bytes.size() + step->second.size() > Pasteboard::maximumItemBytes) {
            return std::nullopt;
        }
        bytes.insert(bytes.end(), step->second.begin(), step->second.end());
    }
}

std::vector<std::uint32_t> x11TargetAtoms(ByteView list) {
    std::vector<std::uint32_t> atoms;
    for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, list.data() + at, 4);
        atoms.push_back(atom);
    }
    return atoms;
}

std::optional<Bytes> readX11SelectionItem(X11SelectionConnection& connection, const X11SelectionAtoms& atoms,
                                          std::string_view type) {
    const std::uint32_t target = connection.intern(type);
    if (target == 0) {
        return std::nullopt;
    }
    const auto list = convertX11Selection(connection, atoms, atoms.targets);
    if (!list) {
        return std::nullopt;
    }
    for (const std::uint32_t atom : x11TargetAtoms(*list)) {
        if (atom == target) {
            return convertX11Selection(connection, atoms, target);
        }
    }
    return std::nullopt;
}

} // namespace quandrel::platform
