/*
 * What zantro puts on a machine, as tables: the files of its install folder, the browsers' keys
 * of its helper, the menu entry, the stores' keys. The build makes contents.inc from the one
 * list (contents.list); every program and test takes them from here.
 */
#pragma once

#include <windows.h>

#include "contents.inc"

#define ZANTRO_WIDE_(text) L##text
#define ZANTRO_WIDE(text) ZANTRO_WIDE_(text)

namespace zantro {

// Who puts a file there: every install (the ZIP too), or the installer for one user itself.
enum Who { kAll, kInstaller };
// The browsers that read a key.
enum Browser { kChrome, kEdge, kFirefox };

struct ContentFile {
    const wchar_t *path; // in the install folder
    Who who;
};
#define ZANTRO_FILE_ROW(path, who) {ZANTRO_WIDE(path), who},
constexpr ContentFile kContentFiles[] = {ZANTRO_FILES(ZANTRO_FILE_ROW)};
#undef ZANTRO_FILE_ROW

// The folders of the install folder, each before those below it.
#define ZANTRO_FOLDER_ROW(path) ZANTRO_WIDE(path),
constexpr const wchar_t *kContentFolders[] = {ZANTRO_FOLDERS(ZANTRO_FOLDER_ROW)};
#undef ZANTRO_FOLDER_ROW

// The browsers' helper, registered under each browser's key: `key` (PARENT\NAME), whose default
// value is the path of `manifest` in the install folder; `parent` for a removal by name.
struct HelperKey {
    const wchar_t *key, *parent, *manifest;
    Browser browser;
};
constexpr wchar_t kHelperName[] = ZANTRO_WIDE(ZANTRO_HELPER_NAME);
#define ZANTRO_HOST_ROW(parent, manifest, browser)                                             \
    {ZANTRO_WIDE(parent) L"\\" ZANTRO_WIDE(ZANTRO_HELPER_NAME), ZANTRO_WIDE(parent),           \
     ZANTRO_WIDE(manifest), browser},
constexpr HelperKey kHelperKeys[] = {ZANTRO_HOSTS(ZANTRO_HOST_ROW)};
#undef ZANTRO_HOST_ROW

// Where the installer for one user names the extension's store ID (`key` then the ID), with
// the store's update address: Chrome and Edge install an extension that a program names under
// their Extensions key, from the store, and ask the user to enable it on their next start.
struct StoreKey {
    const wchar_t *key, *update;
    Browser browser;
};
#define ZANTRO_STORE_ROW(key, update, browser) {ZANTRO_WIDE(key), ZANTRO_WIDE(update), browser},
constexpr StoreKey kStoreKeys[] = {ZANTRO_STORES(ZANTRO_STORE_ROW)};
#undef ZANTRO_STORE_ROW

} // namespace zantro
