#include "QuandrelHarnessKit/TabletClient/IpadScreenStopDeadline.hpp"

namespace quandrel {

IpadScreenStopDeadline::Token IpadScreenStopDeadline::begin(const IpadUnifiedScreenOfferFrame& offer) {
    current_ = Token{IpadScreenStopOwner::of(offer), platform::Uuid::random()};
    return *current_;
}

bool IpadScreenStopDeadline::expire(const Token& token) {
    if (current_ != token) {
        return false;
    }
    current_.reset();
    return true;
}

bool IpadScreenStopDeadline::cancel(const IpadUnifiedScreenOfferFrame& offer) {
    if (!current_ || current_->owner != IpadScreenStopOwner::of(offer)) {
        return false;
    }
    current_.reset();
    return true;
}

} // namespace quandrel
