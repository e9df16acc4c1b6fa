/*
 * Keys saved to a file, given back and removed, and zantro's registration among them.
 */
#pragma once

#include <windows.h>

namespace plugin {

// Keys by their paths from a root.
struct Keys {
    const wchar_t *const *paths;
    int count;
};

// Saves the keys, in both views of the registry, to `file`: every key and value under them.
bool SaveKeys(const wchar_t *file, HKEY root, Keys keys);
// Puts back what SaveKeys saved: the keys are removed in both views, and what was there is
// written again, exactly.
bool RestoreKeys(const wchar_t *file, HKEY root, Keys keys);
// Removes the keys in both views; false when one is left.
bool RemoveKeys(HKEY root, Keys keys);
// Whether one of the keys is there, in either view.
bool AnyKey(HKEY root, Keys keys);

// The same for zantro's registration: the keys that the component registers under
// Software\Classes of the root, whether or not its files are there.
bool SaveRegistration(const wchar_t *file, HKEY root = HKEY_CURRENT_USER);
bool RestoreRegistration(const wchar_t *file, HKEY root = HKEY_CURRENT_USER);
bool RemoveRegistration(HKEY root = HKEY_CURRENT_USER);
bool Registered(HKEY root = HKEY_CURRENT_USER);

} // namespace plugin
