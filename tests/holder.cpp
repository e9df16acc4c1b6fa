// holder FILE MILLISECONDS: another process that holds the file open, unshared, for a while,
// as a second writer or the patrol tool does.
// holder --load FILE MILLISECONDS: a program that has loaded the library, as an open Internet
// Explorer has loaded the component.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--load") == 0) {
        if (!LoadLibraryA(argv[2]))
            return 1;
        Sleep(atoi(argv[3]));
        return 0;
    }
    if (argc != 3)
        return 2;
    // The test looks, now and then, whether the file is held yet: an open that meets its look
    // is tried again.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int tries = 0; file == INVALID_HANDLE_VALUE && tries < 1000; tries++) {
        file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION)
            return 1;
        if (file == INVALID_HANDLE_VALUE)
            Sleep(1);
    }
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    Sleep(atoi(argv[2]));
    CloseHandle(file);
    return 0;
}
