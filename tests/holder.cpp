// holder FILE MILLISECONDS: another process that holds the file open, unshared, for a while,
// as a second writer or the patrol tool does.
#include <windows.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    Sleep(atoi(argv[2]));
    CloseHandle(file);
    return 0;
}
