// The component loaded in-process without registration: its class object, the Sarver object
// in both forms, the module lock count, and what the file carries.
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exercises a COM in-process DLL by calling its entry points directly and comparing HRESULTs,
// pointers, reference counts and file contents with fixed expectations. A test gets the class
// object through Factory() or an object through component.CreateSarver(), and owns the reference
// it receives. CanUnload() reports the module-wide count that outstanding references and server
// locks hold up, so a reference left behind by a test step shows up in later unload checks. The
// resource, version and type library tests need no object: they read the loaded module or the
// installed file.
class ObjectTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
    // component without checking the module again.
    void SetUp() override { ASSERT_NE(nullptr, component.module) << GetLastError(); }

    // S_OK means nothing holds the module; S_FALSE means an object, an outside class object
    // reference or an unbalanced lock still counts.
    HRESULT CanUnload() { return component.DllCanUnloadNow(); }

    // The caller owns the returned reference and must release it. ASSERT_* cannot be used in a
    // function that returns a value, so a failure here is only recorded and callers check for null
    // themselves.
    IClassFactory *Factory()
    {
        IClassFactory *factory = nullptr;
        EXPECT_EQ(S_OK, component.DllGetClassObject(CLSID_Sarver, IID_IClassFactory,
                                                    (void **)&factory));
        return factory;
    }

    test::Component component;
};

// Reads the count without changing it: AddRef raises it by one and Release returns the value after
// dropping it again. The object must be alive, since the caller's own reference keeps the Release
// from being the last.
ULONG RefCount(IUnknown *unknown)
{
    unknown->AddRef();
    return unknown->Release();
}

TEST_F(ObjectTest, QueryInterfaceGivesOnePointerForItsThreeInterfaces)
{
    ISarver *sarver = component.CreateSarver();
    ASSERT_NE(nullptr, sarver);
    EXPECT_EQ(1u, RefCount(sarver));

    // ISarver derives from IDispatch, which derives from IUnknown, so one vtable serves all three
    // and the addresses must match. Each success adds one reference, giving 2 until the loop
    // releases it.
    for (const IID *iid : {&IID_IUnknown, &IID_IDispatch, &IID_ISarver}) {
        void *out = nullptr;
        EXPECT_EQ(S_OK, sarver->QueryInterface(*iid, &out));
        EXPECT_EQ((void *)sarver, out);
        EXPECT_EQ(2u, RefCount(sarver));
        ((IUnknown *)out)->Release();
    }
    for (const IID *iid : {&IID_IClassFactory, &IID_IPersist, &IID_ITypeInfo,
                           &IID_IProvideClassInfo, &IID_ISupportErrorInfo, &IID_IMarshal}) {
        // A non-null starting value proves that the callee itself cleared the pointer on failure,
        // as COM requires.
        void *out = (void *)0xdeadbeef;
        EXPECT_EQ(E_NOINTERFACE, sarver->QueryInterface(*iid, &out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(1u, RefCount(sarver));
    EXPECT_EQ(0u, sarver->Release());
}

TEST_F(ObjectTest, ClassObjectAnswersOnlyItsInterfaces)
{
    IClassFactory *factory = Factory();
    ASSERT_NE(nullptr, factory);
    void *out = nullptr;
    EXPECT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ((void *)factory, out);
    // Drops the reference QueryInterface added; the one from Factory() keeps the pointer usable
    // for the next query.
    factory->Release();
    out = (void *)0xdeadbeef;
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IDispatch, &out));
    EXPECT_EQ(nullptr, out);

    IClassFactory *again = Factory();
    EXPECT_EQ(factory, again) << "one cached class object";
    again->Release();
    factory->Release();
}

TEST_F(ObjectTest, ErrorCodesLeaveNullPointers)
{
    void *out = (void *)0xdeadbeef;
    // An interface id stands in as a class id that the DLL does not serve, so the class check
    // fails although the requested interface is valid.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
              component.DllGetClassObject(IID_IUnknown, IID_IClassFactory, &out));
    EXPECT_EQ(nullptr, out);
    out = (void *)0xdeadbeef;
    EXPECT_EQ(E_NOINTERFACE, component.DllGetClassObject(CLSID_Sarver, IID_IDispatch, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, component.DllGetClassObject(CLSID_Sarver, IID_IClassFactory, nullptr));

    IClassFactory *factory = Factory();
    ASSERT_NE(nullptr, factory);
    int notAnObject = 0; // never called: refused before any object exists
    // Only the fact that this pointer is non-null matters: it turns the call into an aggregation
    // request. COM allows such a request only for IID_IUnknown, so the two cases using it must be
    // refused.
    IUnknown *outer = reinterpret_cast<IUnknown *>(&notAnObject);
    const struct {
        const char *name;
        IUnknown *outer;
        const IID *iid;
        HRESULT expected;
    } cases[] = {
        {"an interface the object lacks", nullptr, &IID_IClassFactory, E_NOINTERFACE},
        {"aggregation asking for IDispatch", outer, &IID_IDispatch, CLASS_E_NOAGGREGATION},
        {"aggregation asking for ISarver", outer, &IID_ISarver, CLASS_E_NOAGGREGATION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        out = (void *)0xdeadbeef;
        EXPECT_EQ(c.expected, factory->CreateInstance(c.outer, *c.iid, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(S_FALSE, CanUnload()) << "only the class object is held";
    }
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_ISarver, nullptr));
    // The remaining reference belongs to the component's cache, which does not count against
    // unloading, as the next check shows.
    EXPECT_EQ(1u, factory->Release());
    EXPECT_EQ(S_OK, CanUnload()) << "no refused object lives on";
}

TEST_F(ObjectTest, LockCountFollowsObjectsHoldersAndLocks)
{
    EXPECT_EQ(S_OK, CanUnload()) << "right after load";

    IClassFactory *factory = Factory();
    ASSERT_NE(nullptr, factory);
    IClassFactory *second = Factory();
    ISarver *sarver = nullptr;
    enum Step { AddHolder, DropHolder, Lock, Unlock, MakeObject, DropObject };
    // Each row gives one action and the unload answer expected after it, so the order matters. The
    // lock rows move the count 0, 1, 0, -1, 0: a surplus unlock yields -1, which is not zero and
    // so still blocks unloading until another lock balances it.
    const struct {
        const char *name;
        Step step;
        HRESULT canUnload;
    } steps[] = {
        {"class object held twice", AddHolder, S_FALSE},
        {"one holder left", DropHolder, S_FALSE},
        {"no outside holder", DropHolder, S_OK},
        {"LockServer(TRUE)", Lock, S_FALSE},
        {"LockServer(FALSE)", Unlock, S_OK},
        {"LockServer(FALSE) without TRUE", Unlock, S_FALSE},
        {"LockServer(TRUE) back to zero", Lock, S_OK},
        {"an object lives", MakeObject, S_FALSE},
        {"its last Release", DropObject, S_OK},
    };
    // The steps start with the class object held by factory and second; the first step is
    // taken already.
    factory->Release();
    // Both names now refer to the same class object, and the AddRef restores the reference just
    // released. The count is 3 here, then 2 and 1 after the two DropHolder steps.
    factory = second;
    factory->AddRef(); // the cache and two outside references
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        switch (s.step) {
        case AddHolder:
            break;
        case DropHolder:
            factory->Release();
            break;
        case Lock:
            // By this step the test has given up its outside references; the pointer stays valid
            // because the cache still holds the class object.
            EXPECT_EQ(S_OK, second->LockServer(TRUE));
            break;
        case Unlock:
            EXPECT_EQ(S_OK, second->LockServer(FALSE));
            break;
        case MakeObject:
            sarver = component.CreateSarver();
            ASSERT_NE(nullptr, sarver);
            break;
        case DropObject:
            EXPECT_EQ(0u, sarver->Release());
            break;
        }
        EXPECT_EQ(s.canUnload, CanUnload());
    }
}

// An outer object that counts its references and hands out the inner object's interfaces.
struct Outer : IUnknown {
    // The object lives on the stack, so Release only counts and never deletes. Starting at 1
    // stands for the test's own hold, and anything above it is a reference taken through the inner
    // object's interfaces.
    LONG ref = 1;
    IUnknown *inner = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        // The outer object must answer IUnknown itself so that the aggregate has a single
        // identity. Other requests go to the inner object's own IUnknown, which must not delegate
        // back or the two would call each other endlessly.
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++ref; }
    ULONG STDMETHODCALLTYPE Release() override { return --ref; }
};

TEST_F(ObjectTest, AggregatedFormDelegatesToTheOuterObject)
{
    IClassFactory *factory = Factory();
    ASSERT_NE(nullptr, factory);
    Outer outer;
    // Aggregation has to ask for IID_IUnknown: this returns the inner object's private,
    // non-delegating IUnknown, which the outer object stores and owns.
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, (void **)&outer.inner));
    factory->Release();
    EXPECT_EQ(1, outer.ref) << "the inner object holds no reference to the outer one";
    // The factory reference is already gone, so the aggregated object alone keeps the module
    // loaded.
    EXPECT_EQ(S_FALSE, CanUnload());

    ISarver *sarver = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_ISarver, (void **)&sarver));
    EXPECT_NE((void *)outer.inner, (void *)sarver);
    EXPECT_EQ(2, outer.ref) << "the inner interface counts on the outer object";
    // The reference for sarver went to the outer count, so the inner object's private count stays
    // at 1.
    EXPECT_EQ(1u, RefCount(outer.inner));

    IUnknown *identity = nullptr;
    // The call travels from sarver to Outer::QueryInterface, which returns itself and raises ref
    // from 2 to 3; releasing identity brings it back to 2.
    EXPECT_EQ(S_OK, sarver->QueryInterface(IID_IUnknown, (void **)&identity));
    EXPECT_EQ((IUnknown *)&outer, identity);
    identity->Release();

    IDispatch *dispatch = nullptr;
    EXPECT_EQ(S_OK, sarver->QueryInterface(IID_IDispatch, (void **)&dispatch));
    // The request passes through the outer object to the inner one and comes back as the same dual
    // interface pointer, with the reference again counted on the outer object.
    EXPECT_EQ((void *)sarver, (void *)dispatch);
    dispatch->Release();
    void *out = (void *)0xdeadbeef;
    EXPECT_EQ(E_NOINTERFACE, sarver->QueryInterface(IID_IPersist, &out));
    EXPECT_EQ(nullptr, out);
    UINT count = 0;
    EXPECT_EQ(S_OK, sarver->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);

    // Interface pointers must go before the private IUnknown: this Release reaches the outer
    // count, while the inner Release below destroys the object that sarver points into.
    sarver->Release();
    EXPECT_EQ(1, outer.ref);
    EXPECT_EQ(0u, outer.inner->Release());
    EXPECT_EQ(S_OK, CanUnload());
}

TEST_F(ObjectTest, DispatchBasicsWithoutRegistration)
{
    ISarver *sarver = component.CreateSarver();
    ASSERT_NE(nullptr, sarver);
    UINT count = 0;
    EXPECT_EQ(S_OK, sarver->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
    // A null result pointer must be refused with an error code instead of being written through.
    EXPECT_EQ(E_POINTER, sarver->GetTypeInfo(0, 0, nullptr));
    sarver->Release();
}

// What the file carries: the registration script, the type library, the project name and the
// version block, all in language 0x0411.
std::string Resource(HMODULE module, const char *type, WORD id)
{
    // Japanese with the default sublanguage makes (1 << 10) | 0x11 = 0x0411.
    HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    // A readable marker makes a failed comparison say that the resource is absent.
    if (!found)
        return "<missing>";
    // The explicit size matters because resource data need not end in a zero and may contain zero
    // bytes, as the UTF-16 string block does. The memory belongs to the module and is not freed.
    return std::string((const char *)LockResource(LoadResource(module, found)),
                       SizeofResource(module, found));
}

TEST_F(ObjectTest, CarriesItsRegistrationScriptWordForWord)
{
    const char *script =
        "HKCR\r\n{\r\n"
        "\tZantro.Sarver.1 = s 'Sarver Class'\r\n\t{\r\n"
        "\t\tCLSID = s '{A21A3A64-A269-46B3-AC13-095817EF07AB}'\r\n\t}\r\n"
        "\tZantro.Sarver = s 'Sarver Class'\r\n\t{\r\n"
        "\t\tCLSID = s '{A21A3A64-A269-46B3-AC13-095817EF07AB}'\r\n"
        "\t\tCurVer = s 'Zantro.Sarver.1'\r\n\t}\r\n"
        "\tNoRemove CLSID\r\n\t{\r\n"
        "\t\tForceRemove {A21A3A64-A269-46B3-AC13-095817EF07AB} = s 'Sarver Class'\r\n\t\t{\r\n"
        "\t\t\tProgID = s 'Zantro.Sarver.1'\r\n"
        "\t\t\tVersionIndependentProgID = s 'Zantro.Sarver'\r\n"
        "\t\t\tForceRemove 'Programmable'\r\n"
        "\t\t\tInprocServer32\r\n\t\t\t{\r\n"
        "\t\t\t\tval ThreadingModel = s 'Apartment'\r\n\t\t\t}\r\n"
        "\t\t\t'TypeLib' = s '{0827B30D-ACB0-459B-9906-44860B660759}'\r\n"
        "\t\t}\r\n\t}\r\n}\r\n";
    // The comparison covers the full resource size, so a changed tab, a lone line feed or an extra
    // trailing byte fails it.
    EXPECT_EQ(script, Resource(component.module, "REGISTRY", 101));
    EXPECT_EQ("MSFT", Resource(component.module, "TYPELIB", 1).substr(0, 4));

    // String 100 lies in block 7 (100 / 16 + 1), entry 4 (100 % 16).
    std::string block = Resource(component.module, (const char *)RT_STRING, 100 / 16 + 1);
    // Must stop here on failure, or the marker's bytes would be read as string lengths below.
    ASSERT_NE("<missing>", block);
    const WCHAR *entry = (const WCHAR *)block.data();
    // A string block stores each entry as a length in WCHARs followed by that many characters,
    // without a terminator. An unused slot is a single zero, so the step is then 1. Four steps
    // skip entries 0 to 3.
    for (int i = 0; i < 100 % 16; i++)
        entry += 1 + *entry;
    EXPECT_EQ(std::wstring(L"zantro"), std::wstring(entry + 1, *entry));
}

TEST_F(ObjectTest, VersionBlock)
{
    std::string path = test::InstallPath(test::kBitness.componentFile);
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_NE(0u, size);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &data[0]));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The root query returns a pointer into data, as do the later queries, so nothing is freed and
    // data must outlive them.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", (void **)&fixed, &length));
    EXPECT_EQ(0u, fixed->dwFileVersionMS | fixed->dwFileVersionLS);
    EXPECT_EQ(0u, fixed->dwProductVersionMS | fixed->dwProductVersionLS);
    EXPECT_EQ(0x3Fu, fixed->dwFileFlagsMask);
    EXPECT_EQ(0x8u, fixed->dwFileFlags);
    EXPECT_EQ(0x4u, fixed->dwFileOS);
    EXPECT_EQ(0x2u, fixed->dwFileType);
    EXPECT_EQ(0u, fixed->dwFileSubtype);

    const char *keys[][2] = {
        {"Comments", ""},          {"CompanyName", "Pelorin"},   {"FileDescription", "zantro"},
        {"FileVersion", "0.3"},    {"InternalName", "zantro"},   {"LegalTrademarks", ""},
        {"OLESelfRegister", ""},   {"OriginalFilename", test::kBitness.originalFilename},
        {"PrivateBuild", "2001.12.07"}, {"ProductName", "zantro"}, {"ProductVersion", "0.3"},
        {"SpecialBuild", ""},
    };
    for (auto &key : keys) {
        SCOPED_TRACE(key[0]);
        char *value = nullptr;
        length = 0;
        // The block name is the language 0411 followed by code page 04b0 (1200, UTF-16) in hex,
        // and must agree with the Translation value checked at the end.
        std::string query = std::string("\\StringFileInfo\\041104b0\\") + key[0];
        ASSERT_TRUE(VerQueryValueA(data.data(), query.c_str(), (void **)&value, &length));
        EXPECT_EQ(key[1], std::string(value));
    }
    DWORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", (void **)&translation,
                               &length));
    // Four bytes mean exactly one language and code page pair. The language is the low word and
    // the code page the high word, hence 0x04B00411.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x04B00411u, *translation);
}

TEST_F(ObjectTest, TypeLibraryDescribesSarverAndISarver)
{
    std::string path = test::InstallPath(test::kBitness.componentFile);
    std::wstring wide(path.begin(), path.end());
    ITypeLib *library = nullptr;
    // REGKIND_NONE loads the library without writing to the registry.
    ASSERT_EQ(S_OK, LoadTypeLibEx(wide.c_str(), REGKIND_NONE, &library));

    TLIBATTR *libAttr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&libAttr));
    EXPECT_TRUE(IsEqualGUID(LIBID_ZANTRO, libAttr->guid));
    EXPECT_EQ(1, libAttr->wMajorVerNum);
    EXPECT_EQ(0, libAttr->wMinorVerNum);
    EXPECT_EQ(0u, libAttr->lcid);
    EXPECT_EQ(test::kBitness.sysKind, libAttr->syskind);
    // The disk image flag is masked out because it describes how the library was found; any other
    // flag fails the test.
    EXPECT_EQ(0, libAttr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE);
    library->ReleaseTLibAttr(libAttr);

    BSTR name = nullptr, doc = nullptr;
    // Index -1 asks for the library's own name and description. The caller owns both BSTRs, and
    // the variables are reused for each type below.
    ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, &doc, nullptr, nullptr));
    EXPECT_EQ(std::wstring(L"ZANTRO"), name);
    EXPECT_EQ(std::wstring(L"zantro typelib"), doc);
    SysFreeString(name);
    SysFreeString(doc);

    // Fatal on mismatch, because the loop below uses fixed indexes 0 and 1.
    ASSERT_EQ(2u, library->GetTypeInfoCount());
    // Rows follow the order of the types in the library, so reordering the library breaks the
    // match. The flag adjustment in the loop applies to row 1 only; the coclass flags are compared
    // exactly.
    const struct {
        const wchar_t *name;
        const wchar_t *doc;
        TYPEKIND kind;
        const GUID *guid;
        WORD flags;
    } types[] = {
        {L"Sarver", L"Sarver Class", TKIND_COCLASS, &CLSID_Sarver, TYPEFLAG_FCANCREATE},
        {L"ISarver", L"ISarver Interface", TKIND_DISPATCH, &IID_ISarver,
         TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE},
    };
    for (UINT i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ITypeInfo *info = nullptr;
        ASSERT_EQ(S_OK, library->GetTypeInfo(i, &info));
        TYPEATTR *attr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
        EXPECT_EQ(types[i].kind, attr->typekind);
        EXPECT_TRUE(IsEqualGUID(*types[i].guid, attr->guid));
        // The platform's loader reports the dispatch half of a dual interface without
        // TYPEFLAG_FOLEAUTOMATION, although the file holds it; the interface half shows it.
        EXPECT_EQ(types[i].flags, attr->wTypeFlags | (i ? TYPEFLAG_FOLEAUTOMATION : 0));
        EXPECT_EQ(0, attr->wMajorVerNum);
        EXPECT_EQ(0, attr->wMinorVerNum);
        info->ReleaseTypeAttr(attr);
        ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr));
        EXPECT_EQ(std::wstring(types[i].name), name);
        EXPECT_EQ(std::wstring(types[i].doc), doc);
        SysFreeString(name);
        SysFreeString(doc);
        if (i == 0) {
            ASSERT_EQ(S_OK, info->GetImplTypeFlags(0, (INT *)&attr));
            EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT, (INT)(INT_PTR)attr);
        }
        info->Release();
    }

    // The method, seen through the interface half of the dual interface.
    ITypeInfo *dispatch = nullptr, *vtable = nullptr;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID_ISarver, &dispatch));
    HREFTYPE ref;
    // For a dual interface, index -1 gives the handle of its other half: from the dispatch view it
    // leads to the vtable view, which GetRefTypeInfo then opens.
    ASSERT_EQ(S_OK, dispatch->GetRefTypeOfImplType(-1, &ref));
    ASSERT_EQ(S_OK, dispatch->GetRefTypeInfo(ref, &vtable));
    TYPEATTR *attr;
    ASSERT_EQ(S_OK, vtable->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
    // Counts only the interface's own method, not the seven inherited ones.
    EXPECT_EQ(1, attr->cFuncs);
    // Three IUnknown, four IDispatch and one own entry make 8 pointers: 32 bytes with 4-byte
    // pointers, 64 with 8-byte ones.
    EXPECT_EQ(test::kBitness.vtableSize, attr->cbSizeVft) << "8 entries";
    EXPECT_EQ(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION,
              attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
    vtable->ReleaseTypeAttr(attr);
    FUNCDESC *func;
    ASSERT_EQ(S_OK, vtable->GetFuncDesc(0, &func));
    EXPECT_EQ(1, func->memid);
    EXPECT_EQ(FUNC_PUREVIRTUAL, func->funckind);
    EXPECT_EQ(INVOKE_FUNC, func->invkind);
    EXPECT_EQ(CC_STDCALL, func->callconv);
    // The method follows the seven inherited entries, so its offset is 7 pointers: 28 or 56 bytes.
    EXPECT_EQ(test::kBitness.addRoundListOffset, func->oVft);
    EXPECT_EQ(VT_HRESULT, func->elemdescFunc.tdesc.vt);
    // Fatal on mismatch, since the loop below reads four parameter descriptions.
    ASSERT_EQ(4, func->cParams);
    const VARTYPE kinds[] = {VT_BSTR, VT_BSTR, VT_I4, VT_I4};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(kinds[i], func->lprgelemdescParam[i].tdesc.vt) << i;
        // Zero means the library records no direction or optional attributes for the parameters.
        EXPECT_EQ(0, func->lprgelemdescParam[i].paramdesc.wParamFlags) << i;
    }
    BSTR names[5] = {};
    UINT got = 0;
    // Member id 1 is the memid checked above. Slot 0 receives the method name and the next four
    // the parameter names, so 1 + 4 = 5 strings come back, each to be freed.
    ASSERT_EQ(S_OK, vtable->GetNames(1, names, 5, &got));
    ASSERT_EQ(5u, got);
    const wchar_t *expected[] = {L"AddRoundList", L"title", L"url", L"sw", L"depth"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(std::wstring(expected[i]), names[i]);
        SysFreeString(names[i]);
    }
    BSTR help = nullptr;
    // Starts at a non-zero value so that the zero expected later proves the call wrote it.
    DWORD context = 1;
    ASSERT_EQ(S_OK, vtable->GetDocumentation(1, nullptr, &help, &context, nullptr));
    EXPECT_EQ(std::wstring(L"method AddRoundList"), help);
    EXPECT_EQ(0u, context);
    SysFreeString(help);
    // The description goes back to the type info that supplied it, so this must come before vtable
    // is released.
    vtable->ReleaseFuncDesc(func);
    vtable->Release();
    dispatch->Release();
    library->Release();
}

} // namespace
