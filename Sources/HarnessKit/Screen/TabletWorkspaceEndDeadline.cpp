#include "QuandrelHarnessKit/Screen/IpadWorkspaceEndDeadline.hpp"

namespace quandrel {

IpadWorkspaceEndDeadline::Token IpadWorkspaceEndDeadline::begin(IpadWorkspaceEndOwner owner) {
    current_ = Token(std::move(owner), platform::Uuid::random());
    return *current_;
}

bool IpadWorkspaceEndDeadline::expire(const Token& token) {
    if (!current_ || !(*current_ == token)) {
        return false;
    }
    current_.reset();
    return true;
}

bool IpadWorkspaceEndDeadline::acknowledge(const IpadWorkspaceEndOwner& owner) {
    if (!current_ || !(current_->owner() == owner)) {
        return false;
    }
    current_.reset();
    return true;
}

} // namespace quandrel
