#include "Platform/Text/Collation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace quandrel::platform {

struct CaseInsensitiveCollator::State {
    std::unique_ptr<icu::Collator> collator;
};

CaseInsensitiveCollator::CaseInsensitiveCollator() : state_(std::make_unique<State>()) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale follows LC_ALL / LC_COLLATE / LANG. The C locale becomes
    // en_US_POSIX, whose order puts every capital before every small letter: for
    // people without a locale the root order serves instead.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") {
        locale = icu::Locale::getRoot();
    }
    state_->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !state_->collator) {
        status = U_ZERO_ERROR;
        state_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (state_->collator) {
        // Secondary strength: base letters and accents count, case does not.
        state_->collator->setStrength(icu::Collator::SECONDARY);
    }
}

CaseInsensitiveCollator::~CaseInsensitiveCollator() = default;

int CaseInsensitiveCollator::compare(std::string_view a, std::string_view b) const {
    if (state_->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            state_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                          icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status)) {
            return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
        }
    }
    // Without a collator, still a total order.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return CaseInsensitiveCollator().compare(a, b);
}

} // namespace quandrel::platform
