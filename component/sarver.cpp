/*
 * Sarver, the automation object: its plain and aggregated forms, their interface table, and
 * the IDispatch operations served from the registered type library through the module's one
 * type-information holder and its name cache.
 */
#include "zantro_private.h"

#include "appender.h"

namespace {

struct NameEntry {
    BSTR name;
    LONG length;
    DISPID id;
};

struct TypeInfoHolder {
    const IID *iid;
    const GUID *libid;
    WORD major;
    WORD minor;
    ITypeInfo *volatile info;
    NameEntry *names;
    LONG count;
};

TypeInfoHolder typeInfo;

const AtlIntmapEntry interfaceMap[] = {
    {&IID_ISarver, 0, ATL_SIMPLEMAPENTRY},
    {&IID_IDispatch, 0, ATL_SIMPLEMAPENTRY},
    {nullptr, 0, nullptr},
};

// Run at module termination; harmless when run more than once.
void WINAPI ReleaseTypeInfo(DWORD_PTR context)
{
    TypeInfoHolder *holder = (TypeInfoHolder *)context;
    if (holder->info) {
        ITypeInfo_Release(holder->info);
        holder->info = nullptr;
    }
    if (holder->names) {
        for (LONG i = holder->count - 1; i >= 0; i--)
            SysFreeString(holder->names[i].name);
        Free(holder->names);
        holder->names = nullptr;
    }
    holder->count = 0;
}

void BuildNameCache(TypeInfoHolder *holder, ITypeInfo *info)
{
    TYPEATTR *attr;
    if (FAILED(ITypeInfo_GetTypeAttr(info, &attr)))
        return;
    LONG count = attr->cFuncs;
    NameEntry *names = (NameEntry *)Allocate(count * sizeof(NameEntry));
    for (LONG i = 0; names && i < count; i++) {
        FUNCDESC *func;
        if (FAILED(ITypeInfo_GetFuncDesc(info, i, &func)))
            continue;
        BSTR name;
        if (SUCCEEDED(ITypeInfo_GetDocumentation(info, func->memid, &name, nullptr, nullptr,
                                                 nullptr))) {
            names[i].name = name;
            names[i].length = SysStringLen(name);
            names[i].id = func->memid;
        }
        ITypeInfo_ReleaseFuncDesc(info, func);
    }
    if (names) {
        holder->names = names;
        holder->count = count;
    }
    ITypeInfo_ReleaseTypeAttr(info, attr);
}

bool SameUnits(const WCHAR *a, const WCHAR *b, LONG length)
{
    for (LONG i = 0; i < length; i++) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

HRESULT LoadTypeInfo(LCID locale)
{
    if (typeInfo.info)
        return S_OK;

    EnterCriticalSection(&module.m_csTypeInfoHolder);
    HRESULT hr = E_FAIL;
    if (!typeInfo.info) {
        ITypeLib *library;
        hr = LoadRegTypeLib(*typeInfo.libid, typeInfo.major, typeInfo.minor, locale, &library);
        if (SUCCEEDED(hr)) {
            ITypeInfo *info;
            hr = ITypeLib_GetTypeInfoOfGuid(library, *typeInfo.iid, &info);
            if (SUCCEEDED(hr)) {
                ITypeInfo2 *info2;
                if (SUCCEEDED(ITypeInfo_QueryInterface(info, IID_ITypeInfo2, (void **)&info2))) {
                    AtlComPtrAssign((IUnknown **)&info, (IUnknown *)info2);
                    ITypeInfo2_Release(info2);
                }
                BuildNameCache(&typeInfo, info);
                // Published last: other threads test it without the lock.
                InterlockedExchangePointer((void *volatile *)&typeInfo.info, info);
            }
            ITypeLib_Release(library);
        }
    } else {
        hr = S_OK;
    }
    LeaveCriticalSection(&module.m_csTypeInfoHolder);
    AtlModuleAddTermFunc(&module, ReleaseTypeInfo, (DWORD_PTR)&typeInfo);
    return hr;
}

/* IDispatch, shared by both forms. */

HRESULT WINAPI Sarver_GetTypeInfoCount(ISarver *, UINT *count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT WINAPI Sarver_GetTypeInfo(ISarver *, UINT, LCID locale, ITypeInfo **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = LoadTypeInfo(locale);
    if (!typeInfo.info)
        return hr;
    ITypeInfo_AddRef(typeInfo.info);
    *out = typeInfo.info;
    return S_OK;
}

HRESULT WINAPI Sarver_GetIDsOfNames(ISarver *, REFIID, LPOLESTR *names, UINT count, LCID locale,
                                    DISPID *ids)
{
    HRESULT hr = LoadTypeInfo(locale);
    if (!typeInfo.info)
        return hr;
    hr = S_OK;
    if ((int)count <= 0)
        return hr;
    if (!names || !ids)
        return E_POINTER;

    for (UINT i = 0; i < count; i++) {
        LONG length = lstrlenW(names[i]);
        LONG entry = typeInfo.count - 1;
        for (; entry >= 0; entry--) {
            const NameEntry &cached = typeInfo.names[entry];
            if (cached.name && cached.length == length && SameUnits(cached.name, names[i], length))
                break;
        }
        if (entry >= 0) {
            ids[i] = typeInfo.names[entry].id;
            continue;
        }
        hr = ITypeInfo_GetIDsOfNames(typeInfo.info, &names[i], 1, &ids[i]);
        if (FAILED(hr))
            break;
    }
    return hr;
}

HRESULT WINAPI Sarver_Invoke(ISarver *iface, DISPID member, REFIID, LCID locale, WORD flags,
                             DISPPARAMS *params, VARIANT *result, EXCEPINFO *error,
                             UINT *argError)
{
    HRESULT hr = LoadTypeInfo(locale);
    if (!typeInfo.info)
        return hr;
    return ITypeInfo_Invoke(typeInfo.info, iface, member, flags, params, result, error, argError);
}

// Every failure is told to the user; the call itself always succeeds.
HRESULT WINAPI Sarver_AddRoundList(ISarver *, BSTR title, BSTR url, LONG sw, LONG depth)
{
    if (const char *failure = zantro::AppendPatrolEntry(title, url, sw, depth))
        CSarver::ReportError(failure);
    return S_OK;
}

/* The plain form. */

inline CSarver *impl_from_ISarver(ISarver *iface)
{
    return CONTAINING_RECORD(iface, CSarver, ISarver_iface);
}

HRESULT WINAPI Sarver_QueryInterface(ISarver *iface, REFIID iid, void **out)
{
    return QueryInterfaceMap(impl_from_ISarver(iface), interfaceMap, iid, out);
}

ULONG WINAPI Sarver_AddRef(ISarver *iface)
{
    return ++impl_from_ISarver(iface)->ref;
}

ULONG WINAPI Sarver_Release(ISarver *iface)
{
    CSarver *object = impl_from_ISarver(iface);
    LONG ref = --object->ref;
    if (!ref) {
        Free(object);
        UnlockModule();
    }
    return ref;
}

const ISarverVtbl sarverVtbl = {
    Sarver_QueryInterface, Sarver_AddRef,        Sarver_Release, Sarver_GetTypeInfoCount,
    Sarver_GetTypeInfo,    Sarver_GetIDsOfNames, Sarver_Invoke,  Sarver_AddRoundList,
};

/* The aggregated form: an outer-facing IUnknown that owns the object, and an inner ISarver
 * whose IUnknown operations go to the outer object. */

struct SarverAggregate {
    IUnknown IUnknown_iface;
    LONG ref;
    ISarver ISarver_iface;
    IUnknown *outer; // no reference of its own, as aggregation requires
};

inline SarverAggregate *impl_from_IUnknown(IUnknown *iface)
{
    return CONTAINING_RECORD(iface, SarverAggregate, IUnknown_iface);
}

inline SarverAggregate *aggregate_from_ISarver(ISarver *iface)
{
    return CONTAINING_RECORD(iface, SarverAggregate, ISarver_iface);
}

HRESULT WINAPI Owner_QueryInterface(IUnknown *iface, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    if (InlineIsEqualGUID(iid, IID_IUnknown)) {
        *out = iface;
        IUnknown_AddRef(iface);
        return S_OK;
    }
    return QueryInterfaceMap(&impl_from_IUnknown(iface)->ISarver_iface, interfaceMap, iid, out);
}

ULONG WINAPI Owner_AddRef(IUnknown *iface)
{
    return ++impl_from_IUnknown(iface)->ref;
}

ULONG WINAPI Owner_Release(IUnknown *iface)
{
    SarverAggregate *object = impl_from_IUnknown(iface);
    LONG ref = --object->ref;
    if (!ref) {
        Free(object);
        UnlockModule();
    }
    return ref;
}

const IUnknownVtbl ownerVtbl = {Owner_QueryInterface, Owner_AddRef, Owner_Release};

HRESULT WINAPI Inner_QueryInterface(ISarver *iface, REFIID iid, void **out)
{
    IUnknown *outer = aggregate_from_ISarver(iface)->outer;
    HRESULT hr = IUnknown_QueryInterface(outer, iid, out);
    if (FAILED(hr) && outer != (IUnknown *)iface)
        hr = QueryInterfaceMap(iface, interfaceMap, iid, out);
    return hr;
}

ULONG WINAPI Inner_AddRef(ISarver *iface)
{
    return IUnknown_AddRef(aggregate_from_ISarver(iface)->outer);
}

ULONG WINAPI Inner_Release(ISarver *iface)
{
    return IUnknown_Release(aggregate_from_ISarver(iface)->outer);
}

const ISarverVtbl innerVtbl = {
    Inner_QueryInterface, Inner_AddRef,          Inner_Release, Sarver_GetTypeInfoCount,
    Sarver_GetTypeInfo,   Sarver_GetIDsOfNames,  Sarver_Invoke, Sarver_AddRoundList,
};

} // namespace

void CSarver::ReportError(const char *text)
{
    MessageBoxA(nullptr, text, "zantro.dll", MB_OK);
}

void FillTypeInfoHolder()
{
    // Copied from a constant as a whole: the holder stays in the zero-initialised data.
    static const TypeInfoHolder identity = {&IID_ISarver, &LIBID_ZANTRO, 1, 0, nullptr, nullptr, 0};
    typeInfo = identity;
}

HRESULT WINAPI CreateSarver(void *outer, REFIID iid, void **out)
{
    IUnknown *object;
    if (!outer) {
        CSarver *plain = (CSarver *)Allocate(sizeof(CSarver));
        if (!plain)
            return E_OUTOFMEMORY;
        plain->ISarver_iface.lpVtbl = &sarverVtbl;
        plain->ref = 0;
        object = (IUnknown *)&plain->ISarver_iface;
    } else {
        SarverAggregate *aggregate = (SarverAggregate *)Allocate(sizeof(SarverAggregate));
        if (!aggregate)
            return E_OUTOFMEMORY;
        aggregate->IUnknown_iface.lpVtbl = &ownerVtbl;
        aggregate->ref = 0;
        aggregate->ISarver_iface.lpVtbl = &innerVtbl;
        aggregate->outer = (IUnknown *)outer;
        object = &aggregate->IUnknown_iface;
    }
    LockModule();

    HRESULT hr = IUnknown_QueryInterface(object, iid, out);
    if (hr != S_OK) {
        // The refused object never had a reference: destroy it here.
        Free(outer ? (void *)impl_from_IUnknown(object)
                   : (void *)impl_from_ISarver((ISarver *)object));
        UnlockModule();
    }
    return hr;
}
