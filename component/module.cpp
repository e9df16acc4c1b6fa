/*
 * The component module: attach and detach, the object map, Sarver's class object, the module
 * lock count, the private heap, the four exports of an in-process server, and the per-user
 * registration of DllInstall.
 */
#include "zantro_private.h"

AtlModule module;

namespace {

const GUID atlVersionId = {0xB62F5910, 0x6528, 0x11D1, {0x96, 0x11, 0x00, 0x00, 0xF8, 0x1E, 0x0D, 0x0D}};

constexpr WORD kRegistrationScript = 101;
// The class's own keys alone: 32-bit and 64-bit processes see keys of their own under CLSID,
// and share the ProgIDs, the type library's key and the interface's. The type library's key
// has an entry for each bitness's file.
constexpr WORD kClassScript = 102;
// The type library's and the interface's entries as the platform's type-library registration
// writes them, for the registration of the current user alone.
constexpr WORD kUserTypeLibraryScript = 103;
#define ZANTRO_TYPE_LIBRARY_VERSION L"TypeLib\\{0827B30D-ACB0-459B-9906-44860B660759}\\1.0"
const WCHAR kTypeLibraryWin32[] = ZANTRO_TYPE_LIBRARY_VERSION L"\\0\\win32";
const WCHAR kTypeLibraryWin64[] = ZANTRO_TYPE_LIBRARY_VERSION L"\\0\\win64";
const WCHAR *const kOwnTypeLibrary = kWin64 ? kTypeLibraryWin64 : kTypeLibraryWin32;
const WCHAR *const kOtherTypeLibrary = kWin64 ? kTypeLibraryWin32 : kTypeLibraryWin64;
const WCHAR kInprocServerKey[] = L"CLSID\\{A21A3A64-A269-46B3-AC13-095817EF07AB}\\InprocServer32";

/* The private heap of the class object, the objects and the name cache: the platform's heaps
 * are safe for several threads. */

void CreateHeap()
{
    module.m_hHeap = HeapCreate(0, 0, 0);
    // Kept and destroyed by the component itself, also where ATL.DLL would destroy it.
    module.m_bDestroyHeap = false;
}

void DestroyHeap()
{
    if (module.m_hHeap)
        HeapDestroy(module.m_hHeap);
    module.m_hHeap = nullptr;
}

/* Sarver's class object. */

struct ClassFactory {
    IClassFactory IClassFactory_iface;
    LONG ref;
    CRITICAL_SECTION lock;
    AtlCreatorFunc *creator;
};

const AtlIntmapEntry factoryMap[] = {
    {&IID_IClassFactory, 0, ATL_SIMPLEMAPENTRY},
    {nullptr, 0, nullptr},
};

inline ClassFactory *impl_from_IClassFactory(IClassFactory *iface)
{
    return CONTAINING_RECORD(iface, ClassFactory, IClassFactory_iface);
}

void DestroyClassFactory(ClassFactory *factory)
{
    DeleteCriticalSection(&factory->lock);
    Free(factory);
}

HRESULT WINAPI ClassFactory_QueryInterface(IClassFactory *iface, REFIID iid, void **out)
{
    return QueryInterfaceMap(impl_from_IClassFactory(iface), factoryMap, iid, out);
}

// The reference held by the object map's cache never counts as a lock; any number of outside
// references together count as one.
ULONG WINAPI ClassFactory_AddRef(IClassFactory *iface)
{
    ClassFactory *factory = impl_from_IClassFactory(iface);
    EnterCriticalSection(&factory->lock);
    LONG ref = InterlockedIncrement(&factory->ref);
    if (ref == 2)
        LockModule();
    LeaveCriticalSection(&factory->lock);
    return ref;
}

ULONG WINAPI ClassFactory_Release(IClassFactory *iface)
{
    ClassFactory *factory = impl_from_IClassFactory(iface);
    EnterCriticalSection(&factory->lock);
    LONG ref = InterlockedDecrement(&factory->ref);
    LeaveCriticalSection(&factory->lock);
    if (ref == 0)
        DestroyClassFactory(factory);
    else if (ref == 1)
        UnlockModule();
    return ref;
}

HRESULT WINAPI ClassFactory_CreateInstance(IClassFactory *iface, IUnknown *outer, REFIID iid,
                                           void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer && !InlineIsEqualGUID(iid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    return impl_from_IClassFactory(iface)->creator(outer, iid, out);
}

HRESULT WINAPI ClassFactory_LockServer(IClassFactory *, BOOL lock)
{
    if (lock)
        LockModule();
    else
        UnlockModule();
    return S_OK;
}

const IClassFactoryVtbl classFactoryVtbl = {
    ClassFactory_QueryInterface, ClassFactory_AddRef,      ClassFactory_Release,
    ClassFactory_CreateInstance, ClassFactory_LockServer,
};

HRESULT WINAPI CreateClassObject(void *creator, REFIID iid, void **out)
{
    ClassFactory *factory = (ClassFactory *)Allocate(sizeof(ClassFactory));
    if (!factory)
        return E_OUTOFMEMORY;
    factory->IClassFactory_iface.lpVtbl = &classFactoryVtbl;
    factory->ref = 0;
    InitializeCriticalSection(&factory->lock);
    factory->creator = (AtlCreatorFunc *)creator;

    HRESULT hr = ClassFactory_QueryInterface(&factory->IClassFactory_iface, iid, out);
    if (hr != S_OK)
        DestroyClassFactory(factory);
    return hr;
}

/* Registration. */

// The registrar puts a replacement between single quotes and knows no escape for a quote
// inside it, so no path goes through a script: the values that hold the component's path and
// folder are written here, after the script has made their keys. A path that the registry's
// readers cannot take whole, one of MAX_PATH or more, is refused.
HRESULT ModulePath(WCHAR (&path)[MAX_PATH + 1])
{
    DWORD length = GetModuleFileNameW(module.m_hInst, path, MAX_PATH + 1);
    return length == 0 || length >= MAX_PATH ? HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)
                                             : S_OK;
}

HRESULT SetClassesValue(const WCHAR *key, const WCHAR *value)
{
    HKEY opened;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &opened, nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    status = RegSetValueExW(opened, nullptr, 0, REG_SZ, (const BYTE *)value,
                            (lstrlenW(value) + 1) * sizeof(WCHAR));
    RegCloseKey(opened);
    return HRESULT_FROM_WIN32(status);
}

// Runs a script; a registration then writes the component's path as the default value of
// pathKey, where one is given.
HRESULT UpdateRegistry(WORD script, BOOL reg, const WCHAR *pathKey = nullptr,
                       const AtlRegmapEntry *replacements = nullptr)
{
    WCHAR path[MAX_PATH + 1];
    HRESULT hr = ModulePath(path);
    if (SUCCEEDED(hr))
        hr = AtlModuleUpdateRegistryFromResourceD(&module, MAKEINTRESOURCEW(script), reg,
                                                  replacements, nullptr);
    if (FAILED(hr) || !reg || !pathKey)
        return hr;
    return SetClassesValue(pathKey, path);
}

// The platform's per-user type-library registration is no help here: where it exists, it may
// still write the interface's key under HKEY_LOCAL_MACHINE, in the other view of the registry
// too, past the redirected classes root. The user's entries are written by script instead.
HRESULT UpdateUserTypeLibrary(BOOL reg)
{
    const AtlRegmapEntry replacements[] = {
        {L"SYSKIND", kWin64 ? L"win64" : L"win32"},
        {nullptr, nullptr},
    };
    HRESULT hr = UpdateRegistry(kUserTypeLibraryScript, reg, kOwnTypeLibrary, replacements);
    if (FAILED(hr) || !reg)
        return hr;
    // The help folder is the component's own.
    WCHAR folder[MAX_PATH + 1];
    ModulePath(folder);
    int length = lstrlenW(folder);
    while (length > 0 && folder[length - 1] != L'\\')
        length--;
    folder[length > 0 ? length - 1 : 0] = L'\0';
    return SetClassesValue(ZANTRO_TYPE_LIBRARY_VERSION L"\\HELPDIR", folder);
}

HRESULT WINAPI UpdateClassRegistration(BOOL reg)
{
    return UpdateRegistry(kRegistrationScript, reg, kInprocServerKey);
}

// Whether the component of the other bitness is registered, here or, with the classes root
// pointed at the user's, for the user: its entry of the shared type library's key.
bool OtherBitnessRegistered()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kOtherTypeLibrary, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

const void *WINAPI NoEntries()
{
    return nullptr;
}

void WINAPI ObjectMain(bool)
{
}

// Sarver's row of the object map, which ATL.DLL writes into (the cached class object): copied
// into the map at attach, as the type-information holder is filled then, so that the module
// carries no initialised writable data, which keeps the file one section smaller. The second
// row of the map stays the end row.
const AtlObjmapEntry sarverEntry = {
    &CLSID_Sarver,
    UpdateClassRegistration,
    CreateClassObject,
    CreateSarver,
    nullptr,
    0,
    (const WCHAR *(WINAPI *)())NoEntries,
    NoEntries,
    ObjectMain,
};
AtlObjmapEntry objectMap[2];

void Attach(HINSTANCE instance)
{
    module.cbSize = sizeof(AtlModule);
    module.dwAtlBuildVer = 0x0300;
    module.pguidVer = (GUID *)&atlVersionId;
    objectMap[0] = sarverEntry;
    FillTypeInfoHolder();
    AtlModuleInit(&module, objectMap, instance);
    CreateHeap();
    DisableThreadLibraryCalls(instance);
}

void Detach()
{
    // Released here as well as by ATL.DLL: not every ATL.DLL releases the cached class object.
    for (AtlObjmapEntry *entry = objectMap; entry->pclsid; entry++) {
        if (entry->pCF) {
            IUnknown *factory = entry->pCF;
            entry->pCF = nullptr;
            IUnknown_Release(factory);
        }
    }
    AtlModuleTerm(&module);
    DestroyHeap();
}

} // namespace

void LockModule()
{
    InterlockedIncrement(&module.m_nLockCnt);
}

void UnlockModule()
{
    InterlockedDecrement(&module.m_nLockCnt);
}

HRESULT QueryInterfaceMap(void *object, const AtlIntmapEntry *map, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return AtlInternalQueryInterface(object, map, iid, out);
}

void *Allocate(SIZE_T size)
{
    return module.m_hHeap ? HeapAlloc(module.m_hHeap, HEAP_ZERO_MEMORY, size) : nullptr;
}

void Free(void *memory)
{
    if (memory)
        HeapFree(module.m_hHeap, 0, memory);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void *)
{
    if (reason == DLL_PROCESS_ATTACH)
        Attach(instance);
    else if (reason == DLL_PROCESS_DETACH)
        Detach();
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return module.m_nLockCnt == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    // ATL.DLL leaves the out pointer alone when it knows no such class.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return AtlModuleGetClassObject(&module, clsid, iid, out);
}

STDAPI DllRegisterServer()
{
    return AtlModuleRegisterServer(&module, TRUE, nullptr);
}

namespace {

// Not every ATL.DLL unregisters, so the component does both halves itself. While the other
// bitness's registration stays, so do the keys that it shares with this one, but for this
// bitness's entry of the type library.
HRESULT Unregister(bool perUser)
{
    HRESULT script = UpdateRegistry(kClassScript, FALSE);
    if (FAILED(script))
        return script;
    if (OtherBitnessRegistered()) {
        LONG status = RegDeleteKeyW(HKEY_CLASSES_ROOT, kOwnTypeLibrary);
        return HRESULT_FROM_WIN32(status);
    }
    script = UpdateClassRegistration(FALSE);
    HRESULT library = perUser ? UpdateUserTypeLibrary(FALSE)
                              : UnRegisterTypeLib(LIBID_ZANTRO, 1, 0, LOCALE_NEUTRAL, kSysKind);
    return FAILED(script) ? script : library;
}

HRESULT RegisterForUser()
{
    HRESULT hr = UpdateClassRegistration(TRUE);
    return FAILED(hr) ? hr : UpdateUserTypeLibrary(TRUE);
}

} // namespace

STDAPI DllUnregisterServer()
{
    return Unregister(false);
}

// regsvr32 /n /i:user: the registration of DllRegisterServer and DllUnregisterServer for the
// current user alone, under HKEY_CURRENT_USER\Software\Classes, where a user who is not an
// administrator may write. Both halves write to HKEY_CLASSES_ROOT, pointed there for the call
// and pointed back whatever the call gave: the process goes on with the machine's classes.
STDAPI DllInstall(BOOL install, LPCWSTR commandLine)
{
    if (!commandLine || lstrcmpiW(commandLine, L"user") != 0)
        return E_INVALIDARG;
    HKEY classes;
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &classes, nullptr);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    // The redirection keeps a key of its own.
    status = RegOverridePredefKey(HKEY_CLASSES_ROOT, classes);
    RegCloseKey(classes);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    HRESULT hr = install ? RegisterForUser() : Unregister(true);
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    return hr;
}
