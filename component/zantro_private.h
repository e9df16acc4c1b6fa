/* The page-list component's private declarations. */
#pragma once

#include "atlmodule.h"
#include "zantro.h"

// The system kind of this build's type library.
constexpr SYSKIND kSysKind = kWin64 ? SYS_WIN64 : SYS_WIN32;

// The module record shared with ATL.DLL: its lock count, type-information lock and heaps.
extern AtlModule module;

void LockModule();
void UnlockModule();

// QueryInterface over an interface table. Not every ATL.DLL clears the out pointer when it
// refuses, so it is cleared here first.
HRESULT QueryInterfaceMap(void *object, const AtlIntmapEntry *map, REFIID iid, void **out);

// Memory for the class object, the objects and the name cache, from the module's heap.
void *Allocate(SIZE_T size);
void Free(void *block);

// Sarver's implementation class in its plain form: one table serves IUnknown, IDispatch and
// ISarver, so the three pointers are one.
struct CSarver {
    ISarver ISarver_iface;
    LONG ref;

    // Tells the user of a failure: a message box with no owner, captioned "zantro.dll".
    static void ReportError(const char *text);
};

// Sets the identity of the module's type-information holder: Sarver's interface and library.
void FillTypeInfoHolder();

// Makes a Sarver object, the aggregated form when outer is given.
HRESULT WINAPI CreateSarver(void *outer, REFIID iid, void **out);
