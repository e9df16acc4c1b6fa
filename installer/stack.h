/*
 * The installer's interface to a plug-in: the stack it hands each call, what it hands beside
 * it, and the form of a function that the installer's script calls.
 */
#pragma once

#include <windows.h>

#include "plugin.h"

namespace plugin {

// The installer's stack, as it hands it to a plug-in: each item holds string_size characters.
struct StackItem {
    StackItem *next;
    wchar_t text[1];
};

struct Stack {
    StackItem **top;
    int size;

    void Push(const wchar_t *text)
    {
        auto *item = static_cast<StackItem *>(
            GlobalAlloc(GPTR, sizeof(StackItem) + size * sizeof(wchar_t)));
        if (!item)
            return;
        lstrcpynW(item->text, text, size);
        item->next = *top;
        *top = item;
    }
    void Push(bool yes) { Push(yes ? L"1" : L"0"); }
    void Push(int number)
    {
        wchar_t text[16];
        wsprintfW(text, L"%d", number);
        Push(text);
    }
    // An empty text when the stack is empty.
    void Pop(wchar_t *text)
    {
        text[0] = 0;
        StackItem *item = *top;
        if (!item)
            return;
        lstrcpynW(text, item->text, kTextSize);
        *top = item->next;
        GlobalFree(item);
    }
};

// What the installer hands a plug-in beside its stack. Of it, the plug-in uses the call that
// keeps it loaded until the installer ends: otherwise the installer lets go of it after each
// call, and a call that finds it loaded still (held by something of its own, such as the
// search's thread) takes it without a reference and lets go of it all the same, so that the
// library would go from under a thread still running in it.
struct Installer {
    void *flags;
    int(__stdcall *executeCodeSegment)(int, HWND);
    void(__stdcall *validateFilename)(wchar_t *);
    int(__stdcall *registerPluginCallback)(HMODULE, UINT_PTR(__cdecl *)(int));
};
// The installer's message to a plug-in kept loaded, just before it is let go of.
constexpr int kUnload = 0;

// The installer's data of the call running now.
extern Installer *installer;

// Keeps this library loaded until the installer ends, where the installer can; `unloading`
// is called just before the installer lets go of it.
void KeepLoaded(UINT_PTR(__cdecl *unloading)(int));

} // namespace plugin

// A function of the plug-in that the installer's script calls: its body takes the stack.
#define PLUGIN_FUNCTION(name)                                                                  \
    static void name##Body(plugin::Stack &stack);                                              \
    extern "C" __declspec(dllexport) void __cdecl name(HWND, int size, wchar_t *,             \
                                                      plugin::StackItem **top,                 \
                                                      plugin::Installer *extra)                \
    {                                                                                          \
        plugin::Stack stack = {top, size};                                                     \
        plugin::installer = extra;                                                             \
        name##Body(stack);                                                                     \
    }                                                                                          \
    static void name##Body(plugin::Stack &stack)
