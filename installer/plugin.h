/*
 * The installer's plug-in, which decides and changes what the installer's pages do not: the
 * size of the texts it is handed, and a file's handle. No C runtime: the system DLLs alone.
 */
#pragma once

#include <windows.h>

namespace plugin {

// The installer's strings hold this many characters, their end included.
constexpr int kTextSize = 1024;

// A file's handle, closed when the holder goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

} // namespace plugin
