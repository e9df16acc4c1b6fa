/*
 * msi-classes COMPONENT FILE-ID PACKAGE-COMPONENT VALUES KEYS: the package's rows for the
 * machine-wide registration of one component, as the component writes it itself. The
 * component registers under a scratch key that stands in for this process's HKEY_CURRENT_USER
 * (its DllInstall with "user" writes under Software\Classes there); what it wrote under its own
 * list of keys, the one its removal takes apart, is written out (VALUES) as WiX registry
 * elements under HKEY_LOCAL_MACHINE's classes, the component's path as the package's file and
 * its folder as the install folder; the first value is the package component's key path. The
 * keys themselves are rows that WiX cannot write: KEYS gives them as SQL for the package's
 * Registry table, each listed key to be removed whole with the package ("*"), each key below it
 * without values of its own made all the same ("+"). The scratch key goes again. Gives 0 once
 * the whole list is written, 1 otherwise.
 */
#include <windows.h>

#include <string>

#include "registry.h"

namespace {

using zantro::RegKey;

std::wstring Escaped(const std::wstring &text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Every occurrence of what, exactly as written, becomes with.
void ReplaceAll(std::wstring &text, const std::wstring &what, const std::wstring &with)
{
    for (size_t at = 0; !what.empty() && (at = text.find(what, at)) != std::wstring::npos;
         at += with.size())
        text.replace(at, what.size(), with);
}

struct Harvest {
    std::wstring module, folder, fileId, component, out, keys;
    int keyCount = 0;
    bool whole = true, keyPath = false;

    // A string value as the package writes it: the component's path and folder by their names
    // in the package. A value that the package would read as its own syntax is refused.
    bool Formatted(std::wstring &text)
    {
        if (text.find_first_of(L"[]") != std::wstring::npos || (!text.empty() && text[0] == L'#'))
            return false;
        ReplaceAll(text, module, L"[#" + fileId + L"]");
        ReplaceAll(text, folder, L"[INSTALLFOLDER]");
        return true;
    }

    void Key(HKEY parent, const std::wstring &name, const std::wstring &path, bool top)
    {
        RegKey key;
        if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
            whole = false;
            return;
        }
        const std::wstring element = L"    <RegistryValue Root=\"HKLM\" Key=\"Software\\Classes\\" +
                                     Escaped(path) + L"\"";
        bool hasValues = false;
        for (DWORD i = 0;; i++) {
            wchar_t valueName[256];
            BYTE data[4096];
            DWORD nameLength = 256, size = sizeof(data) - sizeof(wchar_t), type = 0;
            LONG status = RegEnumValueW(key.get(), i, valueName, &nameLength, nullptr, &type, data,
                                        &size);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS) {
                whole = false;
                break;
            }
            std::wstring attributes =
                nameLength ? L" Name=\"" + Escaped(valueName) + L"\"" : std::wstring();
            if (type == REG_SZ) {
                data[size] = data[size + 1] = 0;
                std::wstring text((const wchar_t *)data);
                if (!Formatted(text)) {
                    whole = false;
                    continue;
                }
                attributes += L" Type=\"string\"";
                attributes += L" Value=\"" + Escaped(text) + L"\"";
            } else if (type == REG_DWORD && size == 4) {
                attributes += L" Type=\"integer\" Value=\"" +
                              std::to_wstring(*(const DWORD *)data) + L"\"";
            } else {
                whole = false; // no registration of the component writes another type
                continue;
            }
            // The first value stands for the whole registration.
            if (!keyPath)
                attributes += L" KeyPath=\"yes\"";
            keyPath = true;
            out += element + attributes + L" />\n";
            hasValues = true;
        }
        // The listed keys go whole at the removal, as the component's own removal takes them;
        // a key without values of its own is made all the same.
        if (top || !hasValues) {
            if (path.find(L'\'') != std::wstring::npos)
                whole = false;
            keys += L"INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Component_`) "
                    L"VALUES ('" + component + L"Key" + std::to_wstring(++keyCount) +
                    L"', 2, 'Software\\Classes\\" + path + L"', '" + (top ? L"*" : L"+") +
                    L"', '" + component + L"')\n";
        }
        for (DWORD i = 0;; i++) {
            wchar_t child[256];
            DWORD length = 256;
            LONG status =
                RegEnumKeyExW(key.get(), i, child, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS) {
                whole = false;
                break;
            }
            Key(key.get(), child, path + L"\\" + child, false);
        }
    }
};

typedef HRESULT(STDAPICALLTYPE *DllInstallFunction)(BOOL, LPCWSTR);

bool WriteUtf8(const wchar_t *path, const std::wstring &text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0,
                                   nullptr, nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], size, nullptr,
                        nullptr);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) &&
                 written == bytes.size();
    return CloseHandle(file) && whole;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 6)
        return 1;
    HMODULE component = LoadLibraryW(argv[1]);
    auto install =
        component ? (DllInstallFunction)GetProcAddress(component, "DllInstall") : nullptr;
    if (!install)
        return 1;
    Harvest harvest;
    wchar_t module[MAX_PATH];
    DWORD length = GetModuleFileNameW(component, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    harvest.module = module;
    harvest.folder = harvest.module.substr(0, harvest.module.rfind(L'\\'));
    harvest.fileId = argv[2];
    harvest.component = argv[3];

    std::wstring scratchName = L"Software\\ZantroHarvest-" + std::to_wstring(GetCurrentProcessId());
    HKEY scratch;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, scratchName.c_str(), 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &scratch,
                        nullptr) != ERROR_SUCCESS)
        return 1;
    bool registered = RegOverridePredefKey(HKEY_CURRENT_USER, scratch) == ERROR_SUCCESS &&
                      SUCCEEDED(install(TRUE, L"user"));
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);

    RegKey classes;
    if (registered &&
        RegOpenKeyExW(scratch, L"Software\\Classes", 0, KEY_READ, classes.put()) == ERROR_SUCCESS) {
        for (const wchar_t *listed : zantro::kRegistrationKeys)
            harvest.Key(classes.get(), listed, listed, true);
    }
    RegDeleteTreeW(scratch, nullptr);
    RegCloseKey(scratch);
    RegDeleteKeyW(HKEY_CURRENT_USER, scratchName.c_str());
    if (!registered || !harvest.whole)
        return 1;
    return WriteUtf8(argv[4], L"<Include>\n" + harvest.out + L"</Include>\n") &&
                   WriteUtf8(argv[5], harvest.keys)
               ? 0
               : 1;
}
