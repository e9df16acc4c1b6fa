/*
 * zantro-host: the browsers' way to the patrol database. The browser starts it and talks to
 * it over standard input and output: each message is a 32-bit length in little-endian byte
 * order, then that many bytes of UTF-8 JSON. An entry is {"title": ..., "url": ..., "sw": ...,
 * "depth": ...}, and gets the reply {"ok": true}, or {"ok": false, "code": CODE, "error":
 * TEXT}, where TEXT is the appender's own text or says what was wrong with the message, and
 * CODE names the kind of failure for the extension to word; a failure at the database also
 * names its path ("database"), and one over a path that the machine's policy named says
 * "source": "policy". An entry written with characters that the ANSI code page could not
 * write as they are says how many ("replaced": N). An entry without an address is refused, and
 * so is one whose address the database lists already ("already-listed", with the "line" that
 * lists it) unless the entry says "again": true. A database that can be written but not read
 * is appended to unchecked, and the reply says "checked": false.
 *
 * {"entries": [entry, ...]} appends a batch under one open of the database, skipping what is
 * listed (also earlier in the batch): {"ok": true, "results": [reply, ...]}, a reply for each
 * entry as it would have had alone; a failure at the database writes none of them.
 * {"query": "status"} asks for the release, which install answers, whether an entry could be
 * appended now and where the database's path came from, and
 * {"query": "listed", "url": ...} whether the database lists the address: {"ok": true,
 * "listed": true or false}, and {"query": "listed", "urls": [...]} whether it lists each, in a
 * list of true or false. Messages are handled until the input ends; the host shows no
 * window and writes nothing but replies. Started with /menu-entry, it adds the user's
 * context-menu entry of the machine's install instead, and with /removal-step, the sign-in
 * step that the machine's install leaves at its removal (below).
 */
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "appender.h"
#include "identity.h"
#include "listing.h"
#include "registry.h"

namespace {

// Longer frames are refused unread: no browser sends an entry, or a window's tabs, of that
// size.
constexpr uint32_t kLargestMessage = 1024 * 1024;
// The input is read in pieces of this size.
constexpr DWORD kInputPiece = 64 * 1024;

using nlohmann::json;

// The browser's pipes. The input is read in large pieces, so that one read brings a message,
// or as many as the browser has sent; the replies to the messages at hand go out together,
// before the host waits for more input.
class Pipes {
public:
    Pipes() : input_(GetStdHandle(STD_INPUT_HANDLE)), output_(GetStdHandle(STD_OUTPUT_HANDLE)) {}

    // Exactly size bytes; gives how many came before the input ended.
    DWORD Read(void *buffer, DWORD size)
    {
        DWORD done = 0;
        while (done < size) {
            if (at_ == have_) {
                at_ = have_ = 0;
                if (!Flush() || !ReadFile(input_, buffer_, sizeof(buffer_), &have_, nullptr) ||
                    have_ == 0)
                    return done;
            }
            DWORD take = have_ - at_ < size - done ? have_ - at_ : size - done;
            memcpy((char *)buffer + done, buffer_ + at_, take);
            at_ += take;
            done += take;
        }
        return done;
    }

    // A reply: its length, then its text.
    void Reply(const json &reply)
    {
        std::string text = reply.dump();
        for (int i = 0; i < 4; i++)
            replies_ += (char)(text.size() >> (8 * i));
        replies_ += text;
    }

    bool Flush()
    {
        DWORD written = 0;
        bool whole = replies_.empty() ||
                     (WriteFile(output_, replies_.data(), (DWORD)replies_.size(), &written,
                                nullptr) &&
                      written == replies_.size());
        replies_.clear();
        return whole;
    }

private:
    HANDLE input_, output_;
    char buffer_[kInputPiece];
    DWORD at_ = 0, have_ = 0;
    std::string replies_;
};

// The kinds of failure, by the code that the reply carries: the extension words each in the
// user's language, while the text stays the appender's or the host's own.
constexpr char kBadMessage[] = "bad-message";
constexpr char kNoAddress[] = "no-address";
constexpr char kUnknownQuery[] = "unknown-query";
constexpr char kAlreadyListed[] = "already-listed";

json Failure(const char *code, const std::string &error)
{
    return {{"ok", false}, {"code", code}, {"error", error}};
}

// A path of the settings record, in the ANSI code page, as UTF-8.
std::string Utf8FromAnsi(const char *text)
{
    wchar_t wide[zantro::kDatabasePathSize];
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, zantro::kDatabasePathSize);
    char utf8[4 * zantro::kDatabasePathSize];
    if (length <= 0 ||
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof(utf8), nullptr, nullptr) <= 0)
        return "";
    return utf8;
}

// The appender's failure, with its code; one at the database names the path it tried, and one
// over a path that the machine's policy named says so ("source": "policy"): the administrator's
// to set right, not the user's.
json AppendFailure(const char *text, const char *path,
                   zantro::PathSource source = zantro::PathSource::None)
{
    const struct {
        const char *text, *code;
        bool atDatabase;
    } kinds[] = {
        {zantro::kOpenRegistry, "no-settings", false},
        {zantro::kQueryRegistry, "bad-settings", false},
        {zantro::kOpenDatabase, "cannot-open", true},
        {zantro::kSeekDatabase, "cannot-seek", true},
        {zantro::kWriteDatabase, "cannot-write", true},
        {zantro::kEntryTooLong, "too-long", false},
        {zantro::kReadDatabase, "cannot-read", true},
    };
    for (const auto &kind : kinds) {
        if (kind.text != text)
            continue;
        json reply = Failure(kind.code, text);
        if (kind.atDatabase)
            reply["database"] = Utf8FromAnsi(path);
        if (source == zantro::PathSource::Policy)
            reply["source"] = "policy";
        return reply;
    }
    return Failure("failed", text);
}

// A JSON string as UTF-16, or the reason it is none: the field of that name is not a string.
bool StringValue(const json &value, const char *name, std::wstring *text, std::string *error)
{
    if (!value.is_string()) {
        *error = std::string("field \"") + name + "\" is not a string";
        return false;
    }
    const std::string &utf8 = value.get_ref<const std::string &>();
    text->resize(utf8.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &(*text)[0],
                                     (int)text->size());
    text->resize(length > 0 ? length : 0);
    return true;
}

// The field as UTF-16, or the reason it cannot be one.
bool StringField(const json &message, const char *name, std::wstring *text, std::string *error)
{
    auto field = message.find(name);
    if (field == message.end()) {
        *error = std::string("field \"") + name + "\" is missing";
        return false;
    }
    return StringValue(*field, name, text, error);
}

bool IntegerField(const json &message, const char *name, LONG *value, std::string *error)
{
    auto field = message.find(name);
    if (field == message.end()) {
        *error = std::string("field \"") + name + "\" is missing";
        return false;
    }
    bool fits = false;
    if (field->is_number_unsigned())
        fits = field->get<uint64_t>() <= INT32_MAX;
    else if (field->is_number_integer())
        fits = field->get<int64_t>() >= INT32_MIN && field->get<int64_t>() <= INT32_MAX;
    if (!fits) {
        *error = std::string("field \"") + name + "\" is not an integer from -2147483648 to " +
                 "2147483647";
        return false;
    }
    *value = (LONG)field->get<int64_t>();
    return true;
}

int HexValue(const std::string &text, size_t at)
{
    if (at + 4 > text.size())
        return -1;
    int value = 0;
    for (size_t i = at; i < at + 4; i++) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// A browser's JSON may escape half of a surrogate pair alone (Firefox does, for a title cut in
// the middle of an emoji), which the parser refuses. Each such escape becomes U+FFFD's, in
// place: the ANSI code pages write both alike, as their default character, or in UTF-8 as
// U+FFFD, just as the component writes the lone half.
void ReplaceLoneSurrogates(std::string &text)
{
    size_t at = 0;
    while (at + 1 < text.size()) {
        if (text[at] != '\\') {
            at++;
            continue;
        }
        int unit = text[at + 1] == 'u' ? HexValue(text, at + 2) : -1;
        if (unit < 0) {
            at += 2; // another escape, skipped whole
            continue;
        }
        bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && text.compare(at + 6, 2, "\\u") == 0) {
            int next = HexValue(text, at + 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                at += 12; // a whole pair
                continue;
            }
        }
        if (high || low)
            text.replace(at + 2, 4, "FFFD");
        at += 6;
    }
}

// The folder of this program, with its final backslash; 0 where its path does not fit.
DWORD OwnFolder(wchar_t (&folder)[zantro::kDatabasePathSize])
{
    DWORD length = GetModuleFileNameW(nullptr, folder, zantro::kDatabasePathSize);
    if (length >= zantro::kDatabasePathSize)
        length = 0;
    while (length > 0 && folder[length - 1] != L'\\')
        length--;
    folder[length] = L'\0';
    return length;
}

// Which install this host is: the machine's, for every user (its folder is the one that the
// machine's install records), or a user's own. Two spellings of one folder are one folder.
const char *InstallScope()
{
    wchar_t own[zantro::kDatabasePathSize], recorded[zantro::kDatabasePathSize];
    BY_HANDLE_FILE_INFORMATION mine, machine;
    bool same = OwnFolder(own) && zantro::ReadMachineInstall(recorded, ARRAYSIZE(recorded)) &&
                zantro::Identity(own, &mine) && zantro::Identity(recorded, &machine) &&
                zantro::SameIdentity(mine, machine);
    return same ? "machine" : "user";
}

// {"query": "status"}: the release, which install answers ("install": "machine" or "user"),
// and the database's path when an entry could be appended to it now, or else the append's
// failure; once a path was read, where it came from ("source": "user", the user's settings
// record, or "policy", the machine's). Nothing is written.
json Status()
{
    char path[zantro::kDatabasePathSize];
    zantro::PathSource source;
    const char *failure = zantro::CheckPatrolDatabase(path, &source);
    json reply = failure ? AppendFailure(failure, path, source)
                         : json{{"ok", true}, {"database", Utf8FromAnsi(path)}};
    reply["version"] = ZANTRO_VERSION;
    reply["install"] = InstallScope();
    if (source != zantro::PathSource::None)
        reply["source"] = source == zantro::PathSource::User ? "user" : "policy";
    return reply;
}

// {"query": "listed", "url": ...}: whether the database lists the address; {"query": "listed",
// "urls": [...]}: whether it lists each, in one reading, {"ok": true, "listed": [true or false,
// ...]}. Read while others may go on using it; nothing is written. A list that cannot be read
// is the reply's failure, never an answer.
json Listed(const json &message)
{
    auto many = message.find("urls");
    std::vector<std::wstring> urls(1);
    std::string error;
    if (many == message.end()) {
        if (!StringField(message, "url", &urls[0], &error))
            return Failure(kBadMessage, error);
        if (urls[0].c_str()[0] == L'\0')
            return Failure(kNoAddress, "entry has no address");
    } else if (!many->is_array()) {
        return Failure(kBadMessage, "field \"urls\" is not an array");
    } else {
        urls.resize(many->size());
        for (size_t i = 0; i < urls.size(); i++) {
            if (!StringValue((*many)[i], "url", &urls[i], &error))
                return Failure(kBadMessage, "address " + std::to_string(i + 1) + ": " + error);
        }
    }
    // An address too long for an entry's line, or none, is listed by none that zantro wrote.
    zantro::ListedAddresses listed;
    std::vector<size_t> index(urls.size(), SIZE_MAX);
    for (size_t i = 0; i < urls.size(); i++) {
        char address[zantro::kLineSize];
        int length = urls[i].c_str()[0] ? zantro::AnsiAddress(urls[i].c_str(), address) : -1;
        if (length > 0)
            index[i] = listed.Add(address, length);
    }

    char path[zantro::kDatabasePathSize];
    zantro::PatrolDatabase database;
    if (const char *failure = database.OpenPatrolDatabase(path, true))
        return AppendFailure(failure, path, database.source());
    if (!listed.Read(database.handle(), database.size()))
        return AppendFailure(zantro::kReadDatabase, path, database.source());
    json answers = json::array();
    for (size_t at : index)
        answers.push_back(at != SIZE_MAX && listed.Line(at) != 0);
    return {{"ok", true}, {"listed", many == message.end() ? answers[0] : answers}};
}

struct Entry {
    std::wstring title, url;
    LONG sw = 0, depth = 0;
};

// An entry's fields, or the reason they are not one.
bool EntryFields(const json &message, Entry *entry, std::string *error)
{
    return StringField(message, "title", &entry->title, error) &&
           StringField(message, "url", &entry->url, error) &&
           IntegerField(message, "sw", &entry->sw, error) &&
           IntegerField(message, "depth", &entry->depth, error);
}

// Appends the entries under one open of the database, in their order, each but those that it
// refuses: one without an address or too long, and, when they are checked, one whose address
// the database lists already or an earlier entry of the same call. Gives null with a reply for
// each entry, as it would have had alone, or the failure at the database, which writes none.
// checked says whether the database could be read for the check, source where its path came
// from.
const char *AppendEntries(const std::vector<Entry> &entries, bool check, json *replies,
                          bool *checked, char (&path)[zantro::kDatabasePathSize],
                          zantro::PathSource *source)
{
    zantro::PatrolDatabase database;
    const char *failure = database.OpenPatrolDatabase(path);
    *source = database.source();
    if (failure)
        return failure;

    std::vector<std::string> lines(entries.size());
    std::vector<size_t> index(entries.size());
    zantro::ListedAddresses listed;
    *replies = json::array();
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry &entry = entries[i];
        char line[zantro::kLineBufferSize];
        DWORD length = 0;
        int replaced = 0;
        // A page whose address the browser keeps from extensions (its own pages, a blank tab)
        // sends none: such a line would be no entry. A NUL ends the text, as in the appender.
        if (entry.url.c_str()[0] == L'\0')
            replies->push_back(Failure(kNoAddress, "entry has no address"));
        else if (!(length = zantro::FormatPatrolEntry(entry.title.c_str(), entry.url.c_str(),
                                                      entry.sw, entry.depth, line,
                                                      &replaced)))
            replies->push_back(AppendFailure(zantro::kEntryTooLong, path));
        else if (replaced)
            replies->push_back({{"ok", true}, {"replaced", replaced}});
        else
            replies->push_back({{"ok", true}});
        lines[i].assign(line, length);
        if (length && check) {
            char address[zantro::kLineSize];
            index[i] = listed.Add(address, zantro::AnsiAddress(entry.url.c_str(), address));
        }
    }

    // With more than one entry, an entry that an earlier one lists is told by its line.
    *checked = check && database.readable() &&
               listed.Read(database.handle(), database.size(), entries.size() > 1);
    // The entries' own lines are read as they are written, so that an entry that an earlier
    // one lists is refused too.
    if (*checked && database.lineOpen())
        listed.Feed("\r\n", 2);
    std::string written;
    for (size_t i = 0; i < entries.size(); i++) {
        if (lines[i].empty())
            continue;
        if (*checked && listed.Line(index[i])) {
            (*replies)[i] = {{"ok", false},
                             {"code", kAlreadyListed},
                             {"error", "already listed in SarveDB.dat"},
                             {"line", listed.Line(index[i])}};
            continue;
        }
        if (*checked)
            listed.Feed(lines[i].data(), lines[i].size());
        written += lines[i];
    }
    return written.empty() ? nullptr : database.Append(written.data(), (DWORD)written.size());
}

// Whether entries are to be checked against the database: unless the message says "again".
bool CheckEntries(const json &message, bool *check, std::string *error)
{
    auto again = message.find("again");
    *check = again == message.end() || *again == false;
    if (again == message.end() || again->is_boolean())
        return true;
    *error = "field \"again\" is not true or false";
    return false;
}

// One message: its entry appended, its batch of entries, or the reason they were not; or the
// answer to its query.
json Handle(std::string &bytes)
{
    if (!bytes.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                              (int)bytes.size(), nullptr, 0) == 0)
        return Failure(kBadMessage, "message is not UTF-8");
    ReplaceLoneSurrogates(bytes);
    json message = json::parse(bytes, nullptr, false);
    if (message.is_discarded())
        return Failure(kBadMessage, "message is not JSON");
    if (!message.is_object())
        return Failure(kBadMessage, "message is not a JSON object");
    auto query = message.find("query");
    if (query != message.end()) {
        if (*query == "status")
            return Status();
        if (*query == "listed")
            return Listed(message);
        return Failure(kUnknownQuery, "unknown query");
    }

    std::vector<Entry> entries;
    std::string error;
    bool check;
    if (!CheckEntries(message, &check, &error))
        return Failure(kBadMessage, error);
    auto batch = message.find("entries");
    if (batch == message.end()) {
        entries.emplace_back();
        if (!EntryFields(message, &entries[0], &error))
            return Failure(kBadMessage, error);
    } else if (!batch->is_array()) {
        return Failure(kBadMessage, "field \"entries\" is not an array");
    } else {
        entries.resize(batch->size());
        for (size_t i = 0; i < entries.size(); i++) {
            if (!(*batch)[i].is_object())
                return Failure(kBadMessage, "entry " + std::to_string(i + 1) +
                                                " is not a JSON object");
            if (!EntryFields((*batch)[i], &entries[i], &error))
                return Failure(kBadMessage, "entry " + std::to_string(i + 1) + ": " + error);
        }
    }

    char path[zantro::kDatabasePathSize];
    json replies;
    bool checked;
    zantro::PathSource source;
    if (const char *failure = AppendEntries(entries, check, &replies, &checked, path, &source))
        return AppendFailure(failure, path, source);
    json reply = batch == message.end() ? replies[0] : json{{"ok", true}, {"results", replies}};
    if (check && !checked && reply["ok"] == true)
        reply["checked"] = false;
    return reply;
}

// Whether an entry's page is the one in the folder that the machine's earlier release had,
// before an upgrade moved it: the machine's record names that folder.
bool NamesEarlierPage(HKEY entry)
{
    wchar_t earlier[zantro::kDatabasePathSize], named[zantro::kDatabasePathSize];
    if (!zantro::ReadMachineInstall(earlier, ARRAYSIZE(earlier), zantro::kEarlierInstallValue))
        return false;
    int length = lstrlenW(earlier);
    if (length && earlier[length - 1] != L'\\' && length + 1 < (int)ARRAYSIZE(earlier))
        lstrcpyW(earlier + length++, L"\\");
    if (length + (int)ARRAYSIZE(zantro::kMenuPage) > (int)ARRAYSIZE(earlier))
        return false;
    lstrcpyW(earlier + length, zantro::kMenuPage);
    DWORD type = 0, bytes = sizeof(named) - sizeof(wchar_t);
    if (RegQueryValueExW(entry, nullptr, nullptr, &type, (BYTE *)named, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    named[bytes / sizeof(wchar_t)] = L'\0';
    return CompareStringOrdinal(named, -1, earlier, -1, TRUE) == CSTR_EQUAL;
}

// zantro-host.exe /menu-entry: the browser's context-menu entry for the user who runs it,
// naming the page beside the host. The machine's install has each user run it at the first
// sign-in after the install or an upgrade; an entry that the user has already (an install of
// the user's own) stays as it is, but for one that names the page of the machine's earlier
// release in the folder that an upgrade moved it from, which then names this page. Gives 0
// once the entry is there.
int AddMenuEntry()
{
    wchar_t page[zantro::kDatabasePathSize];
    DWORD length = OwnFolder(page);
    if (length == 0 || length + ARRAYSIZE(zantro::kMenuPage) > zantro::kDatabasePathSize)
        return 1;
    lstrcpyW(page + length, zantro::kMenuPage);

    zantro::RegKey key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, zantro::kMenuEntryKey, 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        key.put(), &disposition) != ERROR_SUCCESS)
        return 1;
    if (disposition == REG_OPENED_EXISTING_KEY) {
        if (!NamesEarlierPage(key.get()))
            return 0;
        return RegSetValueExW(key.get(), nullptr, 0, REG_SZ, (const BYTE *)page,
                              (lstrlenW(page) + 1) * sizeof(wchar_t)) == ERROR_SUCCESS
                   ? 0
                   : 1;
    }
    const DWORD contexts = zantro::kMenuContexts, flags = 0;
    LONG failures = RegSetValueExW(key.get(), L"Contexts", 0, REG_DWORD,
                                   (const BYTE *)&contexts, sizeof(contexts));
    failures |= RegSetValueExW(key.get(), L"Flags", 0, REG_DWORD, (const BYTE *)&flags,
                               sizeof(flags));
    failures |= RegSetValueExW(key.get(), nullptr, 0, REG_SZ, (const BYTE *)page,
                               (lstrlenW(page) + 1) * sizeof(wchar_t));
    if (failures == ERROR_SUCCESS)
        return 0;
    // Half an entry would pass for the user's own at the next run: the key made here goes.
    RegDeleteKeyExW(HKEY_CURRENT_USER, zantro::kMenuEntryKey, 0, 0);
    return 1;
}

// The command that the removal's sign-in step runs for each user: the user's menu entry goes
// where it names the page in this folder, and no other, through the system's own cmd and reg,
// since no file of zantro's is left then. Empty where the folder holds a character that cmd
// would read as its own (a quote or a %): such an entry stays.
std::wstring RemovalCommand(const wchar_t *folder)
{
    for (const wchar_t *at = folder; *at; at++) {
        if (*at == L'"' || *at == L'%')
            return L"";
    }
    const std::wstring entry = std::wstring(L"HKCU\\") + zantro::kMenuEntryKey;
    return L"cmd.exe /d /c for /f \"tokens=2*\" %A in ('reg query \"" + entry +
           L"\" /ve 2^>nul ^| find \"REG_\"') do @if /i \"%B\"==\"" + folder + zantro::kMenuPage +
           L"\" reg delete \"" + entry + L"\" /f";
}

// zantro-host.exe /removal-step VERSION: the machine's install writes, as it is installed, the
// Active Setup entry that takes each user's menu entry away at the first sign-in after the
// package's removal: its command for the page beside the host, and the package's version. The
// package holds it back with IsInstalled 0 while it is installed, a value that goes with it.
// Gives 0 once the entry is written.
int WriteRemovalStep(const wchar_t *version)
{
    wchar_t folder[zantro::kDatabasePathSize];
    if (!OwnFolder(folder) || !*version)
        return 1;
    const std::wstring command = RemovalCommand(folder);
    zantro::RegKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, zantro::kRemovalStepKey, 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
        return 1;
    auto set = [&](const wchar_t *name, const std::wstring &text) {
        return RegSetValueExW(key.get(), name, 0, REG_SZ, (const BYTE *)text.c_str(),
                              (DWORD)(text.size() + 1) * sizeof(wchar_t));
    };
    LONG failures = set(nullptr, L"zantro removal") | set(L"Version", version);
    // Without a command, an entry that Active Setup passes over.
    if (command.empty())
        RegDeleteValueW(key.get(), L"StubPath");
    else
        failures |= set(L"StubPath", command);
    return failures == ERROR_SUCCESS ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // A browser passes its extension's origin, or the manifest's path and the add-on's ID.
    if (argc == 2 && lstrcmpW(argv[1], L"/menu-entry") == 0)
        return AddMenuEntry();
    if (argc == 3 && lstrcmpW(argv[1], L"/removal-step") == 0)
        return WriteRemovalStep(argv[2]);
    // No dialog of the platform's either, for a drive without its medium.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    static Pipes pipes;
    for (;;) {
        uint8_t prefix[4];
        DWORD got = pipes.Read(prefix, 4);
        if (got == 0)
            return 0; // the input ended between messages
        if (got < 4)
            return 1;
        uint32_t length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | (uint32_t)prefix[3] << 24;
        if (length > kLargestMessage) {
            pipes.Reply(Failure(kBadMessage, "message longer than 1048576 bytes"));
            pipes.Flush();
            return 1;
        }
        std::string bytes(length, '\0');
        if (pipes.Read(&bytes[0], length) < length)
            return 1; // the input ended inside a message: nothing is written
        pipes.Reply(Handle(bytes));
    }
}
