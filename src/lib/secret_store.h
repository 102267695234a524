#pragma once
// The page's secrets at rest (the account's access and refresh tokens) kept in the desktop's
// Secret Service rather than in the web view's local storage. One item per key, under the
// schema "com.kelbo.canvas.Secret".
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace kelbo {

// The stored value, nullopt when no item exists for the key. Fails when no secret service
// can be reached (or it refuses), so the page can tell "nothing stored" from "nowhere to store".
Result<std::optional<std::string>> secret_get(const std::string& key);

// Creates or replaces the item for the key in the default collection.
Status secret_set(const std::string& key, const std::string& value);

// Removes the item for the key; a key with no item is not an error.
Status secret_delete(const std::string& key);

// How long one keyring call may take. A keyring that must ask for its password shows its
// prompt within it; one that cannot ask (no prompter on this display) would never answer.
inline constexpr std::chrono::milliseconds kKeyringBound{20000};

// What every call answers while the keyring does not: the page takes any failure as the store
// being unavailable and tells the user that the value will not be remembered.
inline constexpr const char* kKeyringSilent = "secret store did not answer";

using KeyringAnswer = Result<std::optional<std::string>>;

// One call to the keyring and the way to ask it to give up.
struct KeyringCall {
    std::function<KeyringAnswer()> run;
    std::function<void()> cancel;
};

// Runs the call on a thread of its own and answers within `bound`: past it the call is asked
// to give up and kKeyringSilent is answered. While a call given up still has not returned,
// later calls are answered so at once rather than piling up behind the silent keyring.
KeyringAnswer bounded_keyring_call(KeyringCall call,
                                   std::chrono::milliseconds bound = kKeyringBound);

// The calls given up that have not returned yet.
std::size_t keyring_calls_unanswered();

} // namespace kelbo
