#include "HarnessKit/TabletClient/TabletScreenStopDeadline.hpp"

namespace quandrel {

TabletScreenStopDeadline::Token TabletScreenStopDeadline::begin(const TabletScreenOfferFrame& offer) {
    current_ = Token{TabletScreenStopOwner::of(offer), platform::Uuid::random()};
    return *current_;
}

bool TabletScreenStopDeadline::expire(const Token& token) {
    if (current_ != token) {
        return false;
    }
    current_.reset();
    return true;
}

bool TabletScreenStopDeadline::cancel(const TabletScreenOfferFrame& offer) {
    if (!current_ || current_->owner != TabletScreenStopOwner::of(offer)) {
        return false;
    }
    current_.reset();
    return true;
}

} // namespace quandrel
