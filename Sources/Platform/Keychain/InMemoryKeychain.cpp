#include "Platform/Keychain/InMemoryKeychain.hpp"

namespace quandrel::platform {

std::optional<KeychainStatus> InMemoryKeychain::enter(Operation operation, const KeychainQuery& query) {
    const Call call{operation, query};
    Interceptor interceptor;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        interceptor = interceptor_;
    }
    if (interceptor) {
        if (auto status = interceptor(call)) {
            return status;
        }
    }
    const bool accountNeeded = operation != Operation::copyItems;
    if (!isUsableKeychainName(query.service) || (accountNeeded && !isUsableKeychainName(query.account))) {
        return KeychainStatusCode::invalidParameter;
    }
    std::lock_guard lock(mutex_);
    if (locked_ && !query.interactionAllowed) {
        return KeychainStatusCode::interactionNotAllowed;
    }
    return std::nullopt;
}

KeychainStatus InMemoryKeychain::copyData(const KeychainQuery& query, Bytes& data) {
    if (auto status = enter(Operation::copyData, query)) {
        return *status;
    }
    std::lock_guard lock(mutex_);
    const auto found = items_.find({query.service, query.account});
    if (found == items_.end()) {
        return KeychainStatusCode::itemNotFound;
    }
    data = found->second.data;
    return KeychainStatusCode::success;
}

KeychainStatus InMemoryKeychain::copyItems(const KeychainQuery& query,
                                           std::vector<KeychainItemSummary>& items) {
    if (auto status = enter(Operation::copyItems, query)) {
        return *status;
    }
    std::lock_guard lock(mutex_);
    std::vector<KeychainItemSummary> found;
    // Newest account first: callers must not rely on the order the keychain answers in.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->first.first == query.service) {
            found.push_back({it->first.second, it->second.attributes});
        }
    }
    if (found.empty()) {
        return KeychainStatusCode::itemNotFound;
    }
    items = std::move(found);
    return KeychainStatusCode::success;
}

KeychainStatus InMemoryKeychain::update(const KeychainQuery& query, ByteView data,
                                        const KeychainItemAttributes& attributes) {
    if (auto status = enter(Operation::update, query)) {
        return *status;
    }
    std::lock_guard lock(mutex_);
    const auto found = items_.find({query.service, query.account});
    if (found == items_.end()) {
        return KeychainStatusCode::itemNotFound;
    }
    found->second = Item{Bytes(data.begin(), data.end()), attributes};
    return KeychainStatusCode::success;
}

KeychainStatus InMemoryKeychain::add(const KeychainQuery& query, ByteView data,
                                     const KeychainItemAttributes& attributes) {
    if (auto status = enter(Operation::add, query)) {
        return *status;
    }
    std::lock_guard lock(mutex_);
    const auto [where, inserted] =
        items_.try_emplace({query.service, query.account}, Item{Bytes(data.begin(), data.end()), attributes});
    return inserted ? KeychainStatusCode::success : KeychainStatusCode::duplicateItem;
}

KeychainStatus InMemoryKeychain::remove(const KeychainQuery& query) {
    if (auto status = enter(Operation::remove, query)) {
        return *status;
    }
    std::lock_guard lock(mutex_);
    return items_.erase({query.service, query.account}) == 1 ? KeychainStatusCode::success
                                                             : KeychainStatusCode::itemNotFound;
}

void InMemoryKeychain::setLocked(bool locked) {
    std::lock_guard lock(mutex_);
    locked_ = locked;
}

void InMemoryKeychain::setInterceptor(Interceptor interceptor) {
    std::lock_guard lock(mutex_);
    interceptor_ = std::move(interceptor);
}

void InMemoryKeychain::put(const std::string& service, const std::string& account, Bytes data,
                           KeychainItemAttributes attributes) {
    std::lock_guard lock(mutex_);
    items_[{service, account}] = Item{std::move(data), attributes};
}

void InMemoryKeychain::erase(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    items_.erase({service, account});
}

std::map<std::pair<std::string, std::string>, InMemoryKeychain::Item> InMemoryKeychain::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<InMemoryKeychain::Item> InMemoryKeychain::item(const std::string& service,
                                                             const std::string& account) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find({service, account});
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<InMemoryKeychain::Call> InMemoryKeychain::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void InMemoryKeychain::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace quandrel::platform
