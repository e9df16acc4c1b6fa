/*
 * The records and functions of the platform's COM support library ATL.DLL (its 3.0 layout)
 * that the component uses. The functions are imported by ordinal through atl.def, and declared
 * as imports so that calls go straight through the import table.
 */
#pragma once

#include <windows.h>
#include <ole2.h>
#include <stddef.h>

extern "C" {

typedef HRESULT(WINAPI AtlCreatorFunc)(void *pv, REFIID riid, void **ppv);
typedef HRESULT(WINAPI AtlCreatorArgFunc)(void *pv, REFIID riid, void **ppv, DWORD_PTR dw);
typedef void(WINAPI AtlTermFunc)(DWORD_PTR dw);

/* One row of an interface table: the interface at byte offset dw from the object. */
struct AtlIntmapEntry {
    const IID *piid;
    DWORD_PTR dw;
    AtlCreatorArgFunc *pFunc;
};

/* pFunc of a row whose interface lies inside the object. */
#define ATL_SIMPLEMAPENTRY ((AtlCreatorArgFunc *)1)

/* One creatable class of the object map; the map ends with a row whose pclsid is null. */
struct AtlObjmapEntry {
    const CLSID *pclsid;
    HRESULT(WINAPI *pfnUpdateRegistry)(BOOL bRegister);
    AtlCreatorFunc *pfnGetClassObject;
    AtlCreatorFunc *pfnCreateInstance;
    IUnknown *pCF;
    DWORD dwRegister;
    const WCHAR *(WINAPI *pfnGetObjectDescription)(void);
    const void *(WINAPI *pfnGetCategoryMap)(void);
    void(WINAPI *pfnObjectMain)(bool bStarting);
};

struct AtlTermFuncElem;

/* The module record that ATL.DLL's module functions take as their first argument. */
struct AtlModule {
    UINT cbSize;
    HINSTANCE m_hInst;
    HINSTANCE m_hInstResource;
    HINSTANCE m_hInstTypeLib;
    AtlObjmapEntry *m_pObjMap;
    LONG m_nLockCnt;
    HANDLE m_hHeap;
    CRITICAL_SECTION m_csTypeInfoHolder;
    CRITICAL_SECTION m_csWindowCreate;
    CRITICAL_SECTION m_csObjMap;
    DWORD dwAtlBuildVer;
    void *m_pCreateWndList;
    bool m_bDestroyHeap;
    GUID *pguidVer;
    DWORD m_dwHeaps;
    HANDLE *m_phHeaps;
    int m_nHeap;
    AtlTermFuncElem *m_pTermFuncs;
};

// The layouts as ATL.DLL reads them, for 32-bit and 64-bit processes: pointer-sized fields
// move, and the critical sections grow from 24 to 40 bytes.
constexpr bool kWin64 = sizeof(void *) == 8;
static_assert(sizeof(AtlIntmapEntry) == (kWin64 ? 24 : 12), "interface table row");
static_assert(sizeof(AtlObjmapEntry) == (kWin64 ? 72 : 36), "object map entry: nine slots");
static_assert(offsetof(AtlObjmapEntry, pCF) == (kWin64 ? 32 : 16), "cached class object");
static_assert(offsetof(AtlModule, m_nLockCnt) == (kWin64 ? 40 : 20), "module lock count");
static_assert(offsetof(AtlModule, m_csTypeInfoHolder) == (kWin64 ? 56 : 28),
              "type-information lock");
static_assert(offsetof(AtlModule, dwAtlBuildVer) == (kWin64 ? 176 : 100), "end of the 2.1 layout");
static_assert(offsetof(AtlModule, pguidVer) == (kWin64 ? 200 : 112), "version identifier");
static_assert(offsetof(AtlModule, m_phHeaps) == (kWin64 ? 216 : 120), "heap list");
static_assert(sizeof(AtlModule) == (kWin64 ? 240 : 132), "the 3.0 module record");

/* One replacement of a registration script: %szKey% becomes szData. A map ends with a row
 * whose szKey is null. */
struct AtlRegmapEntry {
    LPCOLESTR szKey;
    LPCOLESTR szData;
};

#define ATL_IMPORT(type) DECLSPEC_IMPORT type WINAPI

ATL_IMPORT(HRESULT) AtlModuleInit(AtlModule *pM, AtlObjmapEntry *p, HINSTANCE h);
ATL_IMPORT(HRESULT) AtlModuleTerm(AtlModule *pM);
ATL_IMPORT(HRESULT) AtlModuleGetClassObject(AtlModule *pM, REFCLSID rclsid, REFIID riid,
                                            void **ppv);
ATL_IMPORT(HRESULT) AtlModuleRegisterServer(AtlModule *pM, BOOL bRegTypeLib, const CLSID *pCLSID);
ATL_IMPORT(HRESULT) AtlModuleUpdateRegistryFromResourceD(AtlModule *pM, LPCOLESTR lpszRes,
                                                         BOOL bRegister,
                                                         const AtlRegmapEntry *pMapEntries,
                                                         IUnknown *pReg);
ATL_IMPORT(HRESULT) AtlInternalQueryInterface(void *pThis, const AtlIntmapEntry *pEntries,
                                              REFIID iid, void **ppvObject);
ATL_IMPORT(HRESULT) AtlModuleAddTermFunc(AtlModule *pM, AtlTermFunc *pFunc, DWORD_PTR dw);
ATL_IMPORT(IUnknown *) AtlComPtrAssign(IUnknown **pp, IUnknown *lp);
}
