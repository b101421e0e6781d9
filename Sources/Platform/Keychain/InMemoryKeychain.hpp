#pragma once

// A keychain held in memory, for tests and for runs that must leave nothing behind.
// Tests can lock it, watch every call and answer any call with a status of their own.

#include "Platform/Keychain/Keychain.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quandrel::platform {

class InMemoryKeychain final : public Keychain {
public:
    enum class Operation { copyData, copyItems, update, add, remove };

    struct Call {
        Operation operation;
        KeychainQuery query;
        bool operator==(const Call&) const = default;
    };

    struct Item {
        Bytes data;
        KeychainItemAttributes attributes;
        bool operator==(const Item&) const = default;
    };

    // Called (without any lock held) before each operation; a status it returns is
    // the operation's answer and the operation is not carried out.
    using Interceptor = std::function<std::optional<KeychainStatus>(const Call&)>;

    std::string_view backendName() const override { return "memory"; }

    KeychainStatus copyData(const KeychainQuery& query, Bytes& data) override;
    KeychainStatus copyItems(const KeychainQuery& query, std::vector<KeychainItemSummary>& items) override;
    KeychainStatus update(const KeychainQuery& query, ByteView data,
                          const KeychainItemAttributes& attributes) override;
    KeychainStatus add(const KeychainQuery& query, ByteView data,
                       const KeychainItemAttributes& attributes) override;
    KeychainStatus remove(const KeychainQuery& query) override;

    // A locked keychain answers interactionNotAllowed to every call that may not ask;
    // a call that may ask succeeds, as if the user had unlocked it.
    void setLocked(bool locked);
    void setInterceptor(Interceptor interceptor);

    // Direct access that bypasses locking, interception and the call log.
    void put(const std::string& service, const std::string& account, Bytes data,
             KeychainItemAttributes attributes = {});
    void erase(const std::string& service, const std::string& account);
    std::map<std::pair<std::string, std::string>, Item> items() const;
    std::optional<Item> item(const std::string& service, const std::string& account) const;

    std::vector<Call> calls() const;
    void clearCalls();

private:
    // The status to answer before carrying the call out, if any.
    std::optional<KeychainStatus> enter(Operation operation, const KeychainQuery& query);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Item> items_;
    std::vector<Call> calls_;
    Interceptor interceptor_;
    bool locked_ = false;
};

} // namespace quandrel::platform
