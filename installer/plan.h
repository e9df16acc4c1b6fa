/*
 * What an install, an upgrade and an uninstall are as lists of steps, the checks before them,
 * and what the finish page says per browser.
 */
#pragma once

#include <windows.h>

#include "plugin.h"
#include "steps.h"

namespace plugin {

// Why a path is no patrol database the component can open, or 0: 1 empty, 2 a wildcard, 3
// nothing there, 4 a path that the ANSI code page cannot carry there and back unchanged (the
// component reads it in that code page, and a best-fit character would lead it to another
// file), 5 a folder, 6 too long for the component (MAX_PATH). `whole` gets the full path.
int CheckDatabase(const wchar_t *path, wchar_t *whole);

// Whether a folder can be zantro's install folder: 0, 1 a file in the way, 2 no full path
// (a drive's, or a share's: \\server alone names none), 3 too long for zantro's files, 4 the
// folder of the machine's install for every user, or one inside it, which the machine's
// package keeps. `whole` gets the whole folder.
int CheckFolder(const wchar_t *folder, wchar_t *whole);

// The files of an install, from its folder, and the folders below it.
extern const wchar_t *const kFiles[];
extern const int kFileCount;
extern const wchar_t *const kFolders[]; // each before those below it
extern const int kFolderCount;

struct InstallRequest {
    const wchar_t *folder;   // whole (CheckFolder)
    const wchar_t *database; // whole (CheckDatabase)
    const wchar_t *files;    // the new files, as they lie below the install folder
    const wchar_t *version;
    const wchar_t *chromeStore, *edgeStore; // the stores' IDs, or ""
    bool x64;                               // 64-bit Windows: zantro64.dll too
};

// What an install finds: the install the uninstall entry names (or ""), whether it is the
// folder of this one, and a file of zantro's names in a folder that is not zantro's (or "").
struct Earlier {
    wchar_t folder[kTextSize];
    bool same;
    wchar_t foreign[kTextSize];
};
void FindEarlier(const wchar_t *folder, Earlier *earlier);

// The folder that the uninstall entry names (InstallLocation), or false.
bool RecordedInstall(wchar_t (&folder)[kTextSize]);

// The install's steps (an upgrade's too: the same files put in place over the earlier ones,
// an earlier folder elsewhere removed last); the status of a refusal before any step, else
// kDone.
Status PlanInstall(const InstallRequest &install, Steps *steps);

// The uninstall's steps for the install in `folder`, which the uninstall entry must name;
// `running`, the uninstaller's own file there, which stays for the caller to remove.
Status PlanUninstall(const wchar_t *folder, const wchar_t *running, const wchar_t *chromeStore,
                     const wchar_t *edgeStore, Steps *steps);

// Whether the extension's files changed in a run of PlanInstall's steps from `files`.
bool ExtensionChanged(const Steps &steps, const wchar_t *files);

// What the finish page says of Chrome and Edge: its extensions page (the extension loaded from
// the install's extension folder, which `folder` says one of them does), its store, or the
// policy that hides zantro's helper from it; one line for both where they need the same.
enum BrowserLine { kLoadUnpacked = 0, kFromStore = 1, kHiddenByPolicy = 2 };
struct FinishLines {
    BrowserLine chrome, edge;
    bool together, folder;
};
FinishLines Finish(bool chromeHidden, bool edgeHidden, bool chromeStore, bool edgeStore);

// zantro's install for every user of this computer (the machine's package): its folder, without
// a final backslash, where its record names a folder that is there; false where there is none.
bool MachineInstall(wchar_t (&folder)[MAX_PATH]);



// Whether a policy keeps the browser from helpers registered for one user:
// NativeMessagingUserLevelHosts 0, set for the computer or for the user (the computer's wins).
bool UserHostsHidden(const wchar_t *policies);

// The browsers whose helper key the finish page reads.
enum Browser { kChrome = 0, kEdge = 1 };

// Whether the browser finds no helper of zantro's for this user: a policy hides the user's
// (UserHostsHidden) and the machine's install registers none for it.
bool HelperHidden(Browser browser);

} // namespace plugin
