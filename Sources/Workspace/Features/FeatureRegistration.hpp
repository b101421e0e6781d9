#pragma once

// How a feature registers itself: one struct naming its frames (in case order)
// with their type words, and the capability words it adds as host and as client.
// The registry (FeatureRegistry.hpp) lists the registrations once; the
// frame variant, the validator's type list and the advertised capability words are
// built from it. Small on purpose: no frame header is included here.

#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

namespace quandrel {

// A feature's frames, in case order.
template <class... Frames> struct FrameCases {};

// The registrations, in one order.
template <class... Features> struct FeatureList {};

namespace FeatureRegistration {

template <std::size_t... Sizes>
constexpr std::array<std::string_view, (Sizes + ... + 0)>
join(const std::array<std::string_view, Sizes>&... parts) {
    std::array<std::string_view, (Sizes + ... + 0)> joined{};
    std::size_t next = 0;
    const auto put = [&](const auto& part) {
        for (const auto word : part) {
            joined[next++] = word;
        }
    };
    (put(parts), ...);
    return joined;
}

template <class... Lists> struct Concat;
template <class... Frames> struct Concat<FrameCases<Frames...>> {
    using Variant = std::variant<Frames...>;
};
template <class... First, class... Second, class... Rest>
struct Concat<FrameCases<First...>, FrameCases<Second...>, Rest...>
    : Concat<FrameCases<First..., Second...>, Rest...> {};

template <class List> struct Of;
template <class... Features> struct Of<FeatureList<Features...>> {
    // Every frame of every feature, features in list order.
    using FrameVariant = typename Concat<typename Features::Frames...>::Variant;
    static constexpr auto frameTypes = join(Features::frameTypes...);
    static constexpr auto hostWords = join(Features::hostWords...);
    static constexpr auto clientWords = join(Features::clientWords...);
};

} // namespace FeatureRegistration

} // namespace quandrel
