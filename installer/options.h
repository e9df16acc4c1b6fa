/*
 * The installer's and the uninstaller's command lines.
 */
#pragma once

#include <windows.h>

#include "plugin.h"

namespace plugin {

// How the command line was read.
enum OptionsFault {
    kOptionsRead = 0,
    kUnknownOption = 1,  // an option the installer does not know
    kRepeatedOption = 2, // an option given twice
    kFolderNotLast = 3,  // /D= with another option after it
    kDatabaseTooLong = 4, // /DB= longer than an option can be (kTextSize - 1 characters whole)
    kFolderTooLong = 5,   // /D= the same
};

struct Options {
    bool silent; // a /S among the arguments, wherever it is
    bool hasDatabase, hasFolder;
    wchar_t database[kTextSize]; // /DB=
    wchar_t folder[kTextSize];   // /D=
    wchar_t fault[kTextSize];    // the option that was not read
};

// Reads the installer's command line by the rules that Windows programs read theirs by (a
// whole quoted argument is one), after the program's name: /S, /NCRC, /DB=FILE (any case)
// and /D=FOLDER, which comes last and, unquoted, runs to the end of the line, blanks
// included. A /DB= or /D= too long to be held whole is refused, never cut.
OptionsFault ReadOptions(const wchar_t *commandLine, Options *options);

// The uninstaller's folder from its command line's `_?=`, which takes the rest of the line: a
// deployment tool that adds /S after the uninstall entry's command puts it there (and the
// installer's own reading of the line loses its /). Gives the folder without the /S that stand
// after it, blank apart, and whether there was one; a line without `_?=` gives `given`.
bool UninstallFolder(const wchar_t *commandLine, const wchar_t *given,
                     wchar_t (&folder)[kTextSize]);

// Whether `text` starts with `start`, in any case where `anyCase`.
bool Starts(const wchar_t *text, const wchar_t *start, bool anyCase);

// The arguments of a command line one by one, as CommandLineToArgvW gives them, and where
// each begins in the line. The first is the program's name.
class Arguments {
public:
    // `program`: the line begins with the program's name.
    explicit Arguments(const wchar_t *line, bool program = true)
        : next_(line), first_(program) {}
    // The next argument into `text` (kTextSize characters, cut there); false after the last.
    bool Next(wchar_t *text);
    const wchar_t *start() const { return start_; } // the argument as written
    const wchar_t *rest() const { return next_; }   // what follows it
    bool cut() const { return cut_; }               // whether the last one did not fit

private:
    const wchar_t *next_;
    const wchar_t *start_ = nullptr;
    bool first_;
    bool cut_ = false;
};

} // namespace plugin
