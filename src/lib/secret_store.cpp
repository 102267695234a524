#include "lib/secret_store.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

std::atomic<std::size_t> g_unanswered{0};

} // namespace

std::size_t keyring_calls_unanswered() {
    return g_unanswered.load();
}

KeyringAnswer bounded_keyring_call(KeyringCall call, std::chrono::milliseconds bound) {
    if (g_unanswered.load() > 0)
        return fail(kKeyringSilent);
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<KeyringAnswer> answer;
        bool given_up = false;
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, run = std::move(call.run)] {
            KeyringAnswer answer = fail(kKeyringSilent);
            try {
                answer = run();
            } catch (const std::exception& e) {
                answer = fail(e.what());
            }
            std::lock_guard lock(shared->mutex);
            if (shared->given_up)
                g_unanswered.fetch_sub(1);
            shared->answer = std::move(answer);
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return fail(format_text("secret store call could not start: {}", e.what()));
    }
    std::unique_lock lock(shared->mutex);
    if (shared->done.wait_for(lock, bound, [&] { return shared->answer.has_value(); }))
        return std::move(*shared->answer);
    shared->given_up = true;
    g_unanswered.fetch_add(1);
    lock.unlock();
    if (call.cancel)
        call.cancel();
    return fail(kKeyringSilent);
}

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

KeyringAnswer lookup(const std::string& key, GCancellable* cancellable) {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(kelbo_schema(), cancellable, &error, "key",
                                               key.c_str(), nullptr);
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

KeyringAnswer store(const std::string& key, const std::string& value, GCancellable* cancellable) {
    GError* error = nullptr;
    std::string label = format_text("Kelbo: {}", key);
    gboolean stored =
        secret_password_store_sync(kelbo_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), cancellable, &error, "key", key.c_str(), nullptr);
    if (error || !stored)
        return fail(take_error(error, "write"));
    return std::optional<std::string>{};
}

KeyringAnswer clear(const std::string& key, GCancellable* cancellable) {
    GError* error = nullptr;
    secret_password_clear_sync(kelbo_schema(), cancellable, &error, "key", key.c_str(), nullptr);
    if (error)
        return fail(take_error(error, "delete"));
    return std::optional<std::string>{};
}

// The call on a thread of its own with a cancellable that the caller may fire when it gives up.
KeyringAnswer bounded(std::function<KeyringAnswer(GCancellable*)> run) {
    std::shared_ptr<GCancellable> cancellable(g_cancellable_new(),
                                              [](GCancellable* c) { g_object_unref(c); });
    return bounded_keyring_call(
        {[cancellable, run = std::move(run)] { return run(cancellable.get()); },
         [cancellable] { g_cancellable_cancel(cancellable.get()); }});
}

Status as_status(KeyringAnswer answer) {
    if (!answer)
        return fail(answer.error());
    return {};
}

} // namespace

Result<std::optional<std::string>> secret_get(const std::string& key) {
    if (auto ok = check_key(key); !ok)
        return std::unexpected(ok.error());
    return bounded([key](GCancellable* c) { return lookup(key, c); });
}

Status secret_set(const std::string& key, const std::string& value) {
    if (auto ok = check_key(key); !ok)
        return ok;
    return as_status(bounded([key, value](GCancellable* c) { return store(key, value, c); }));
}

Status secret_delete(const std::string& key) {
    if (auto ok = check_key(key); !ok)
        return ok;
    return as_status(bounded([key](GCancellable* c) { return clear(key, c); }));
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
