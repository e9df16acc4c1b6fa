/*
 * Folders and files as they are on disk: a folder made whole, compared by what it is, the
 * folders an install made, and which programs are zantro's.
 */
#pragma once

#include <windows.h>

#include "plugin.h"

namespace plugin {

// The folder as the system names it: full (a relative path from the current folder), each
// part that exists in its long form, "." and ".." taken away, no backslash at the end (a
// drive's root keeps its own). False when the whole path does not fit in kTextSize.
bool WholeFolder(const wchar_t *path, wchar_t *whole);

// Whether something is there at the path; whether it is a folder.
bool Exists(const wchar_t *path);
bool IsFolder(const wchar_t *path);

// Cuts the last part off a whole path ("C:\a" -> "C:\", "\\s\h\a" -> "\\s\h"); false
// for a root alone.
bool ParentFolder(wchar_t *path);

// Whether two paths name one folder (or file): the same one on disk when both are there,
// however each is spelled; else the same whole path.
bool SameFolder(const wchar_t *a, const wchar_t *b);

// The outermost folder of `folder` that is not there yet, which making the folder makes too;
// "" when it is all there.
void FirstMissing(const wchar_t *folder, wchar_t *missing);

// Whether the whole path is the whole folder `top` or one below it (any case).
bool IsWithin(const wchar_t *path, const wchar_t *top);

// Removes `folder` and the folders above it up to `top`, each while it is empty; `top` is
// one of them (FirstMissing's), so that nothing outside what an install made goes.
void RemoveMadeFolders(const wchar_t *folder, const wchar_t *top);

// Whether `file` is one of zantro's programs: its version information names zantro's
// maker and product.
bool IsOurProgram(const wchar_t *file);

// Whether the folder holds an install of zantro's (by the installer or from the ZIP): one of
// its programs there is zantro's.
bool HoldsInstall(const wchar_t *folder);

// What a folder is on disk, as text for a record ("" where it cannot be opened): the same
// folder gives the same text however it is spelled, and one made again in its place another.
void FolderIdentity(const wchar_t *folder, wchar_t (&identity)[64]);

// A path as a page shows it in `most` characters at most: whole when it fits, else its
// beginning and its end with "…" between, each cut where a folder's name begins or ends
// when one is near.
void ShortenPath(const wchar_t *path, int most, wchar_t (&shown)[kTextSize]);

// Whether two files hold the same bytes (false when either cannot be read).
bool SameContents(const wchar_t *a, const wchar_t *b);

} // namespace plugin
