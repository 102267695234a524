#pragma once
// The page's secrets at rest (the account's access and refresh tokens) kept in the desktop's
// Secret Service rather than in the web view's local storage. One item per key, under the
// schema "com.kelbo.canvas.Secret".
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

} // namespace kelbo
