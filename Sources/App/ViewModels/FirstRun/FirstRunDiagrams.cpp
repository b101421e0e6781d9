#include "App/ViewModels/FirstRun/FirstRunDiagrams.hpp"

#include "Platform/Text/Unicode.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

namespace quandrel {

FirstRunDiagrams FirstRunDiagrams::make() {
    using S = Strings;
    FirstRunDiagrams d;
    d.tag = platform::uppercased(S::firstRunDiagramTag());
    d.pairingNodes = {{
        {1, "desktopcomputer", 40, S::firstRunDiagramPairThisComputer(), S::firstRunDiagramPairThisComputerCaption()},
        {2, "iphone", 40, S::firstRunDiagramPairOtherDevice(), S::firstRunDiagramPairOtherDeviceCaption()},
    }};
    d.pairingCodeLabel = platform::uppercased(S::firstRunDiagramPairCodeLabel());
    const auto& sample = firstRunPlaceOfUseText::sampleCode;
    d.sampleCode = S::lookup(sample.key, sample.english);
    d.pairingMatch = S::firstRunDiagramPairMatch();
    d.viewingNodes = {{
        {1, "hand.raised", 34, S::firstRunDiagramViewStep1(), S::firstRunDiagramViewStep1Caption()},
        {2, "eye", 34, S::firstRunDiagramViewStep2(), S::firstRunDiagramViewStep2Caption()},
        {3, "stop.circle", 34, S::firstRunDiagramViewStep3(), S::firstRunDiagramViewStep3Caption()},
    }};
    d.transferNodes = {{
        {1, "square.and.arrow.up", 34, S::firstRunDiagramTransferStep1(), std::nullopt},
        {2, "checkmark.circle", 34, S::firstRunDiagramTransferStep2(), std::nullopt},
        {3, "checkmark.shield", 34, S::firstRunDiagramTransferStep3(), std::nullopt},
    }};
    return d;
}

FirstRunLinkWire::Dot FirstRunLinkWire::dot(double width, bool reduceMotion, bool arrived) {
    if (reduceMotion) {
        return {(width - dotSize) * 0.5, 1};
    }
    if (!arrived) {
        return {0, 1};
    }
    return {width - dotSize, 0};
}

} // namespace quandrel
