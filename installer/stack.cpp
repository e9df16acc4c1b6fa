/*
 * The plug-in kept loaded for the installer's whole run.
 */
#include "stack.h"

namespace plugin {

Installer *installer;

void KeepLoaded(UINT_PTR(__cdecl *unloading)(int))
{
    HMODULE self;
    if (installer && installer->registerPluginCallback &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const wchar_t *>(&KeepLoaded), &self))
        installer->registerPluginCallback(self, unloading);
}

} // namespace plugin
