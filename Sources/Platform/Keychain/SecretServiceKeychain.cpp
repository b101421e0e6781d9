// The keychain over the session's Secret Service (libsecret). Items carry the
// attributes "service" and "account" under our own schema; the data is the secret.
// No call prompts unless the query allows interaction.

#include "Platform/Keychain/Keychain.hpp"

#include <libsecret/secret.h>

#include <mutex>

namespace quandrel::platform {

namespace {

const SecretSchema& itemSchema() {
    static const SecretSchema schema = {
        "com.vornik.quandrel.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

constexpr const char* contentType = "application/octet-stream";

// Owning handles for the GLib values used here.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
    GError** out() { return &error; }
};

struct Attributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    ~Attributes() { g_hash_table_unref(table); }
    void set(const char* key, std::string_view value) {
        g_hash_table_replace(table, g_strdup(key), g_strndup(value.data(), value.size()));
    }
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Value {
    SecretValue* value = nullptr;
    ~Value() {
        if (value != nullptr) {
            secret_value_unref(value);
        }
    }
};

struct ObjectRef {
    gpointer object = nullptr;
    ~ObjectRef() {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};

KeychainStatus statusOf(const GError* error) {
    if (error == nullptr) {
        return KeychainStatusCode::internalComponent;
    }
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return KeychainStatusCode::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return KeychainStatusCode::itemNotFound;
        case SECRET_ERROR_ALREADY_EXISTS:
            return KeychainStatusCode::duplicateItem;
        default:
            return KeychainStatusCode::internalComponent;
        }
    }
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_DISCONNECTED ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND)) {
        return KeychainStatusCode::notAvailable;
    }
    if (error->domain == G_IO_ERROR &&
        (error->code == G_IO_ERROR_CLOSED || error->code == G_IO_ERROR_NOT_FOUND ||
         error->code == G_IO_ERROR_CONNECTION_REFUSED || error->code == G_IO_ERROR_FAILED)) {
        return KeychainStatusCode::notAvailable;
    }
    return KeychainStatusCode::internalComponent;
}

SecretService* serviceOf(const ObjectRef& service) {
    return static_cast<SecretService*>(service.object);
}

class SecretServiceKeychain final : public Keychain {
public:
    std::string_view backendName() const override { return "secret-service"; }

    KeychainStatus copyData(const KeychainQuery& query, Bytes& data) override {
        if (!usable(query, true)) {
            return KeychainStatusCode::invalidParameter;
        }
        std::lock_guard lock(mutex_);
        ObjectRef service;
        if (const KeychainStatus status = connect(service); status != 0) {
            return status;
        }
        ItemList found;
        if (const KeychainStatus status = search(serviceOf(service), query, true, true, found); status != 0) {
            return status;
        }
        auto* item = static_cast<SecretItem*>(found.items->data);
        Value value{secret_item_get_secret(item)};
        if (value.value == nullptr) {
            return KeychainStatusCode::interactionNotAllowed; // still locked: the secret was not handed out
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.value, &length);
        data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                    reinterpret_cast<const std::uint8_t*>(bytes) + length);
        return KeychainStatusCode::success;
    }

    KeychainStatus copyItems(const KeychainQuery& query, std::vector<KeychainItemSummary>& items) override {
        if (!usable(query, false)) {
            return KeychainStatusCode::invalidParameter;
        }
        std::lock_guard lock(mutex_);
        ObjectRef service;
        if (const KeychainStatus status = connect(service); status != 0) {
            return status;
        }
        ItemList found;
        if (const KeychainStatus status = search(serviceOf(service), query, false, false, found);
            status != 0) {
            return status;
        }
        std::vector<KeychainItemSummary> summaries;
        for (GList* node = found.items; node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            GHashTable* attributes = secret_item_get_attributes(item);
            const auto* account = static_cast<const char*>(g_hash_table_lookup(attributes, "account"));
            const auto* accessible = static_cast<const char*>(g_hash_table_lookup(attributes, "accessible"));
            const auto* synchronizable =
                static_cast<const char*>(g_hash_table_lookup(attributes, "synchronizable"));
            if (account != nullptr) {
                KeychainItemSummary summary{account, {}};
                if (accessible != nullptr) {
                    summary.attributes.accessibility =
                        parseKeychainAccessibility(accessible).value_or(summary.attributes.accessibility);
                }
                if (synchronizable != nullptr) {
                    summary.attributes.synchronizable = std::string_view(synchronizable) == "true";
                }
                summaries.push_back(std::move(summary));
            }
            g_hash_table_unref(attributes);
        }
        if (summaries.empty()) {
            return KeychainStatusCode::itemNotFound;
        }
        items = std::move(summaries);
        return KeychainStatusCode::success;
    }

    KeychainStatus update(const KeychainQuery& query, ByteView data,
                          const KeychainItemAttributes& attributes) override {
        if (!usable(query, true)) {
            return KeychainStatusCode::invalidParameter;
        }
        std::lock_guard lock(mutex_);
        ObjectRef service;
        if (const KeychainStatus status = connect(service); status != 0) {
            return status;
        }
        ItemList found;
        if (const KeychainStatus status = search(serviceOf(service), query, true, false, found);
            status != 0) {
            return status;
        }
        Attributes wanted = itemAttributes(query, attributes);
        Value value{secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                     static_cast<gssize>(data.size()), contentType)};
        for (GList* node = found.items; node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            ErrorHolder error;
            if (!secret_item_set_secret_sync(item, value.value, nullptr, error.out()) ||
                !secret_item_set_attributes_sync(item, &itemSchema(), wanted.table, nullptr, error.out())) {
                return statusOf(error.error);
            }
        }
        return KeychainStatusCode::success;
    }

    KeychainStatus add(const KeychainQuery& query, ByteView data,
                       const KeychainItemAttributes& attributes) override {
        if (!usable(query, true)) {
            return KeychainStatusCode::invalidParameter;
        }
        std::lock_guard lock(mutex_);
        ObjectRef service;
        if (const KeychainStatus status = connect(service); status != 0) {
            return status;
        }
        ItemList found;
        const KeychainStatus existing = search(serviceOf(service), query, true, false, found);
        if (existing == KeychainStatusCode::success) {
            return KeychainStatusCode::duplicateItem;
        }
        if (existing != KeychainStatusCode::itemNotFound) {
            return existing;
        }
        // Storing into a locked collection would ask for its password.
        ErrorHolder error;
        ObjectRef collection{secret_collection_for_alias_sync(serviceOf(service), SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, error.out())};
        if (collection.object == nullptr) {
            return error.error != nullptr ? statusOf(error.error) : KeychainStatusCode::notAvailable;
        }
        if (secret_collection_get_locked(static_cast<SecretCollection*>(collection.object)) &&
            !query.interactionAllowed) {
            return KeychainStatusCode::interactionNotAllowed;
        }
        Attributes wanted = itemAttributes(query, attributes);
        Value value{secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                     static_cast<gssize>(data.size()), contentType)};
        const std::string label = "Quandrel: " + query.service + " (" + query.account + ")";
        if (!secret_service_store_sync(serviceOf(service), &itemSchema(), wanted.table,
                                       SECRET_COLLECTION_DEFAULT, label.c_str(), value.value, nullptr,
                                       error.out())) {
            return statusOf(error.error);
        }
        return KeychainStatusCode::success;
    }

    KeychainStatus remove(const KeychainQuery& query) override {
        if (!usable(query, true)) {
            return KeychainStatusCode::invalidParameter;
        }
        std::lock_guard lock(mutex_);
        ObjectRef service;
        if (const KeychainStatus status = connect(service); status != 0) {
            return status;
        }
        ItemList found;
        if (const KeychainStatus status = search(serviceOf(service), query, true, false, found);
            status != 0) {
            return status;
        }
        for (GList* node = found.items; node != nullptr; node = node->next) {
            ErrorHolder error;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, error.out())) {
                return statusOf(error.error);
            }
        }
        return KeychainStatusCode::success;
    }

private:
    static bool usable(const KeychainQuery& query, bool accountNeeded) {
        return isUsableKeychainName(query.service) && (!accountNeeded || isUsableKeychainName(query.account));
    }

    // The process keeps one shared connection; this holds a reference to it for one call.
    static KeychainStatus connect(ObjectRef& service) {
        ErrorHolder error;
        service.object = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
        if (service.object == nullptr) {
            return error.error != nullptr ? statusOf(error.error) : KeychainStatusCode::notAvailable;
        }
        return KeychainStatusCode::success;
    }

    static Attributes itemAttributes(const KeychainQuery& query, const KeychainItemAttributes& attributes) {
        Attributes table;
        table.set("service", query.service);
        table.set("account", query.account);
        table.set("accessible", toString(attributes.accessibility));
        if (attributes.synchronizable) {
            table.set("synchronizable", *attributes.synchronizable ? "true" : "false");
        }
        return table;
    }

    // The items that match; itemNotFound when none. Locked matches fail the search
    // with interactionNotAllowed unless the query may ask to unlock them.
    static KeychainStatus search(SecretService* service, const KeychainQuery& query, bool byAccount,
                                 bool loadSecrets, ItemList& found) {
        Attributes wanted;
        wanted.set("service", query.service);
        if (byAccount) {
            wanted.set("account", query.account);
        }
        int flags = SECRET_SEARCH_ALL;
        if (loadSecrets) {
            flags |= SECRET_SEARCH_LOAD_SECRETS;
        }
        if (query.interactionAllowed) {
            flags |= SECRET_SEARCH_UNLOCK;
        }
        ErrorHolder error;
        found.items = secret_service_search_sync(service, &itemSchema(), wanted.table,
                                                 static_cast<SecretSearchFlags>(flags), nullptr, error.out());
        if (error.error != nullptr) {
            return statusOf(error.error);
        }
        if (found.items == nullptr) {
            return KeychainStatusCode::itemNotFound;
        }
        for (GList* node = found.items; node != nullptr; node = node->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
                return KeychainStatusCode::interactionNotAllowed;
            }
        }
        return KeychainStatusCode::success;
    }

    std::mutex mutex_;
};

} // namespace

std::shared_ptr<Keychain> makeSecretServiceKeychain() {
    return std::make_shared<SecretServiceKeychain>();
}

bool isSecretServiceReachable() {
    ErrorHolder error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out());
    if (service == nullptr) {
        return false;
    }
    ObjectRef serviceRef{service};
    ErrorHolder aliasError;
    ObjectRef collection{secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                          SECRET_COLLECTION_NONE, nullptr, aliasError.out())};
    return collection.object != nullptr;
}

} // namespace quandrel::platform
