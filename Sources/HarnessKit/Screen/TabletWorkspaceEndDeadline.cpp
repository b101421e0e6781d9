#include "HarnessKit/Screen/TabletWorkspaceEndDeadline.hpp"

namespace quandrel {

TabletWorkspaceEndDeadline::Token TabletWorkspaceEndDeadline::begin(TabletWorkspaceEndOwner owner) {
    current_ = Token(std::move(owner), platform::Uuid::random());
    return *current_;
}

bool TabletWorkspaceEndDeadline::expire(const Token& token) {
    if (!current_ || !(*current_ == token)) {
        return false;
    }
    current_.reset();
    return true;
}

bool TabletWorkspaceEndDeadline::acknowledge(const TabletWorkspaceEndOwner& owner) {
    if (!current_ || !(current_->owner() == owner)) {
        return false;
    }
    current_.reset();
    return true;
}

} // namespace quandrel
