/*
 * The component module: attach and detach, the object map, Sarver's class object, the module
 * lock count, the private heaps, and the four exports of an in-process server.
 */
#include "zantro_private.h"

AtlModule module;

namespace {

const GUID atlVersionId = {0xB62F5910, 0x6528, 0x11D1, {0x96, 0x11, 0x00, 0x00, 0xF8, 0x1E, 0x0D, 0x0D}};

constexpr WORD kRegistrationScript = 101;

/* Private heaps: one, or a power of two of them on a machine with several processors, taken
 * in turn. Each block records its heap in front of it. */

struct BlockHeader {
    HANDLE heap;
    DWORD pad; // keeps the block 8-byte aligned
};

void CreateHeaps()
{
    module.m_hHeap = HeapCreate(0, 0, 0);
    // Kept and destroyed by the component itself, also where ATL.DLL would destroy them.
    module.m_bDestroyHeap = false;
    if (!module.m_hHeap)
        return;

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    if (system.dwNumberOfProcessors <= 1)
        return;
    DWORD count = 1;
    while (count < system.dwNumberOfProcessors)
        count <<= 1;
    HANDLE *heaps = (HANDLE *)HeapAlloc(module.m_hHeap, HEAP_ZERO_MEMORY, count * sizeof(HANDLE));
    if (!heaps)
        return;
    for (DWORD i = 0; i < count; i++) {
        heaps[i] = HeapCreate(0, 0, 0);
        if (!heaps[i])
            heaps[i] = module.m_hHeap;
    }
    module.m_dwHeaps = count - 1;
    module.m_phHeaps = heaps;
}

void DestroyHeaps()
{
    if (module.m_phHeaps) {
        for (DWORD i = 0; i <= module.m_dwHeaps; i++) {
            if (module.m_phHeaps[i] != module.m_hHeap)
                HeapDestroy(module.m_phHeaps[i]);
        }
        module.m_phHeaps = nullptr;
        module.m_dwHeaps = 0;
    }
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

// The registrar puts the component's path between single quotes and knows no escape for a
// quote inside it, nor a path longer than MAX_PATH: from such a path it would record a cut
// path and stray keys. Such a path is refused instead.
HRESULT CheckModulePath()
{
    WCHAR path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameW(module.m_hInst, path, MAX_PATH + 1);
    if (length == 0 || length >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    for (DWORD i = 0; i < length; i++) {
        if (path[i] == L'\'')
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    }
    return S_OK;
}

HRESULT WINAPI UpdateClassRegistration(BOOL reg)
{
    HRESULT hr = CheckModulePath();
    if (FAILED(hr))
        return hr;
    return AtlModuleUpdateRegistryFromResourceD(&module, MAKEINTRESOURCEW(kRegistrationScript),
                                                reg, nullptr, nullptr);
}

const void *WINAPI NoEntries()
{
    return nullptr;
}

void WINAPI ObjectMain(bool)
{
}

// Filled at attach, as is the type-information holder: the module then carries no initialised
// writable data, which keeps the file one section smaller. The second row stays the end row.
AtlObjmapEntry objectMap[2];

void FillObjectMap()
{
    AtlObjmapEntry &sarver = objectMap[0];
    sarver.pclsid = &CLSID_Sarver;
    sarver.pfnUpdateRegistry = UpdateClassRegistration;
    sarver.pfnGetClassObject = CreateClassObject;
    sarver.pfnCreateInstance = CreateSarver;
    sarver.pfnGetObjectDescription = (const WCHAR *(WINAPI *)())NoEntries;
    sarver.pfnGetCategoryMap = NoEntries;
    sarver.pfnObjectMain = ObjectMain;
}

void Attach(HINSTANCE instance)
{
    module.cbSize = sizeof(AtlModule);
    module.dwAtlBuildVer = 0x0300;
    module.pguidVer = (GUID *)&atlVersionId;
    FillObjectMap();
    FillTypeInfoHolder();
    AtlModuleInit(&module, objectMap, instance);
    CreateHeaps();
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
    DestroyHeaps();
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
    HANDLE heap = module.m_hHeap;
    if (module.m_phHeaps)
        heap = module.m_phHeaps[(DWORD)InterlockedIncrement((LONG *)&module.m_nHeap) &
                                module.m_dwHeaps];
    if (!heap)
        return nullptr;
    BlockHeader *block = (BlockHeader *)HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(BlockHeader) + size);
    if (!block)
        return nullptr;
    block->heap = heap;
    return block + 1;
}

void Free(void *memory)
{
    if (!memory)
        return;
    BlockHeader *block = (BlockHeader *)memory - 1;
    HeapFree(block->heap, 0, block);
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

// Not every ATL.DLL unregisters, so the component does both halves itself.
STDAPI DllUnregisterServer()
{
    HRESULT script = UpdateClassRegistration(FALSE);
    HRESULT library = UnRegisterTypeLib(LIBID_ZANTRO, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
    return FAILED(script) ? script : library;
}
