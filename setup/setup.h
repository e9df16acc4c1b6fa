/* The setup tool's actions; each returns 0 for success and -1 for failure. */
#pragma once

#include <windows.h>

#include "../shared/registry.h"

int Setup();
int Unsetup();

// The setup tool's buffers of paths and command lines.
constexpr DWORD kBufferSize = 256;

// The component files of the install directory: the 64-bit one is used on 64-bit Windows.
constexpr char kComponent32[] = "zantro.dll";
constexpr char kComponent64[] = "zantro64.dll";

// Runs the system's registration tool on a component file of the current directory, with the
// given switches, and waits for it; 0 when it ran and succeeded.
int RunRegistrationToolOn(const char *switches, const char *file);

bool Is64BitWindows();
// Whether the 64-bit component is to be used: 64-bit Windows, and the file is there.
bool HasComponent64();

// Whether this process has an administrator's full token; true on a system without the notion.
bool IsElevated();

// The registration tool's switches for the current user's own registration, through the
// component's DllInstall, and for its removal.
constexpr char kPerUserSwitches[] = "/s /n /i:user";
constexpr char kPerUserRemoval[] = "/u /s /n /i:user";

// The browser's context-menu entry under HKEY_CURRENT_USER.
using zantro::kMenuEntryKey;
using zantro::kMenuEntryName;
using zantro::kMenuExtKey;

// The browsers' native-messaging host, registered for the current user where each browser
// looks for it; each key's default value names the manifest for that browser in the install
// directory.
using zantro::kHelperKeys;
using zantro::kHelperName;
