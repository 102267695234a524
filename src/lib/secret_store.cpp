#include "lib/secret_store.h"

#include <cstddef>

#include "common/text_format.h"

#if __has_include(<libsecret/secret.h>)
#include <libsecret/secret.h>
#define KELBO_HAVE_LIBSECRET 1
#endif

namespace kelbo {

namespace {

constexpr std::size_t kMaxKeyLength = 128;

Status check_key(const std::string& key) {
    if (key.empty())
        return fail("secret key is empty");
    if (key.size() > kMaxKeyLength)
        return fail("secret key is too long");
    return {};
}

} // namespace

#ifdef KELBO_HAVE_LIBSECRET

namespace {

const SecretSchema* kelbo_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.kelbo.canvas.Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "key";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

std::string take_error(GError* error, const char* what) {
    std::string text = format_text("secret store {} failed: {}", what,
                                   error && error->message ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

Result<std::optional<std::string>> secret_get(const std::string& key) {
    if (auto ok = check_key(key); !ok)
        return std::unexpected(ok.error());
    GError* error = nullptr;
    gchar* value =
        secret_password_lookup_sync(kelbo_schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error) {
        if (value)
            secret_password_free(value);
        return fail(take_error(error, "lookup"));
    }
    if (!value)
        return std::optional<std::string>{};
    std::string text(value);
    // The secret's memory is wiped by libsecret's own free, not left for the allocator.
    secret_password_free(value);
    return std::optional<std::string>{std::move(text)};
}

Status secret_set(const std::string& key, const std::string& value) {
    if (auto ok = check_key(key); !ok)
        return ok;
    GError* error = nullptr;
    std::string label = format_text("Kelbo: {}", key);
    gboolean stored =
        secret_password_store_sync(kelbo_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error || !stored)
        return fail(take_error(error, "write"));
    return {};
}

Status secret_delete(const std::string& key) {
    if (auto ok = check_key(key); !ok)
        return ok;
    GError* error = nullptr;
    secret_password_clear_sync(kelbo_schema(), nullptr, &error, "key", key.c_str(), nullptr);
    if (error)
        return fail(take_error(error, "delete"));
    return {};
}

#else

// Built without libsecret: every call says so, and the page keeps its tokens for the session only.
Result<std::optional<std::string>> secret_get(const std::string& key) {
    if (auto ok = check_key(key); !ok)
        return std::unexpected(ok.error());
    return fail("secret store is not available in this build");
}

Status secret_set(const std::string& key, const std::string&) {
    if (auto ok = check_key(key); !ok)
        return ok;
    return fail("secret store is not available in this build");
}

Status secret_delete(const std::string& key) {
    if (auto ok = check_key(key); !ok)
        return ok;
    return fail("secret store is not available in this build");
}

#endif

} // namespace kelbo
