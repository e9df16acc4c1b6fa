/*
 * The installer's command line, read as Windows programs read theirs (CommandLineToArgvW):
 * blanks and tabs part the arguments; a quote starts or ends a quoted part, where blanks
 * belong to the argument; two quotes in a quoted part are one quote, which ends the part;
 * backslashes are themselves, unless a quote follows: then each two are one backslash, and
 * an odd one left makes the quote a character. The program's name ends at the first blank
 * unless quoted.
 */
#include "options.h"

namespace plugin {

namespace {

bool Blank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// Sets an option once: a second one is the fault.
bool Take(bool *given, wchar_t *value, const wchar_t *text)
{
    if (*given)
        return false;
    *given = true;
    lstrcpynW(value, text, kTextSize);
    return true;
}

} // namespace

bool UninstallFolder(const wchar_t *commandLine, const wchar_t *given,
                     wchar_t (&folder)[kTextSize])
{
    lstrcpynW(folder, given, kTextSize);
    const wchar_t *at = commandLine;
    for (; *at; at++) {
        if (Blank(*at) && Starts(at + 1, L"_?=", false))
            break;
    }
    if (!*at)
        return false;
    lstrcpynW(folder, at + 4, kTextSize);
    bool silent = false;
    for (;;) {
        int end = lstrlenW(folder);
        while (end > 0 && Blank(folder[end - 1]))
            folder[--end] = 0;
        // No name of a folder holds a /: one blank apart at the end is an option.
        if (end < 3 || !Blank(folder[end - 3]) || lstrcmpW(folder + end - 2, L"/S") != 0)
            return silent;
        folder[end - 2] = 0;
        silent = true;
    }
}

bool Starts(const wchar_t *text, const wchar_t *start, bool anyCase)
{
    int length = lstrlenW(start);
    return lstrlenW(text) >= length &&
           CompareStringOrdinal(text, length, start, length, anyCase) == CSTR_EQUAL;
}

bool Arguments::Next(wchar_t *text)
{
    const wchar_t *p = next_;
    while (!first_ && Blank(*p))
        ++p;
    if (!*p)
        return false;
    start_ = p;
    cut_ = false;
    int length = 0;
    auto put = [&](wchar_t c) {
        if (length < kTextSize - 1)
            text[length++] = c;
        else
            cut_ = true;
    };
    bool quoted = false;
    if (first_) {
        first_ = false;
        for (; *p && (quoted || !Blank(*p)); ++p) {
            if (*p == L'"')
                quoted = !quoted;
            else
                put(*p);
        }
    } else {
        while (*p && (quoted || !Blank(*p))) {
            int backslashes = 0;
            while (*p == L'\\') {
                ++backslashes;
                ++p;
            }
            if (*p != L'"') {
                while (backslashes-- > 0)
                    put(L'\\');
                if (*p && (quoted || !Blank(*p)))
                    put(*p++);
                continue;
            }
            for (int i = 0; i < backslashes / 2; ++i)
                put(L'\\');
            if (backslashes % 2) {
                put(L'"');
            } else if (quoted && p[1] == L'"') {
                put(L'"');
                ++p;
                quoted = false;
            } else {
                quoted = !quoted;
            }
            ++p;
        }
    }
    text[length] = 0;
    next_ = p;
    return true;
}

OptionsFault ReadOptions(const wchar_t *commandLine, Options *options)
{
    options->silent = options->hasDatabase = options->hasFolder = false;
    options->database[0] = options->folder[0] = options->fault[0] = 0;
    Arguments arguments(commandLine);
    static wchar_t argument[kTextSize], later[kTextSize]; // the plug-in's stack is small
    arguments.Next(argument); // the program
    // Whatever else the line holds, a /S among its arguments asks for no window: a line that
    // is refused is refused silently too.
    Arguments all(arguments.rest(), false);
    while (all.Next(argument))
        options->silent = options->silent || lstrcmpW(argument, L"/S") == 0;
    bool crc = false, silent = false;
    while (arguments.Next(argument)) {
        lstrcpynW(options->fault, argument, kTextSize);
        if (options->hasFolder)
            return kFolderNotLast;
        if (lstrcmpW(argument, L"/S") == 0) {
            if (silent)
                return kRepeatedOption;
            silent = true;
        } else if (lstrcmpW(argument, L"/NCRC") == 0) {
            if (crc)
                return kRepeatedOption;
            crc = true;
        } else if (Starts(argument, L"/DB=", true)) {
            if (!Take(&options->hasDatabase, options->database, argument + 4))
                return kRepeatedOption;
            if (arguments.cut())
                return kDatabaseTooLong; // a path cut short would name another file
        } else if (Starts(argument, L"/D=", false)) {
            // Unquoted, the folder runs to the end of the line, blanks and all, unless another
            // option follows; quoted, it is the argument.
            if (!Take(&options->hasFolder, options->folder, argument + 3))
                return kRepeatedOption;
            if (arguments.cut())
                return kFolderTooLong;
            bool unquoted = true;
            for (const wchar_t *p = arguments.start(); *p; ++p)
                unquoted = unquoted && *p != L'"';
            Arguments after(arguments.rest(), false);
            bool more = false;
            while (after.Next(later)) {
                if (later[0] == L'/' || !unquoted)
                    return kFolderNotLast;
                more = true;
            }
            if (more) {
                if (lstrlenW(arguments.start() + 3) >= kTextSize)
                    return kFolderTooLong;
                lstrcpynW(options->folder, arguments.start() + 3, kTextSize);
                int end = lstrlenW(options->folder);
                while (end > 0 && Blank(options->folder[end - 1]))
                    options->folder[--end] = 0;
            }
            break;
        } else {
            return kUnknownOption;
        }
    }
    options->fault[0] = 0;
    return kOptionsRead;
}

} // namespace plugin
