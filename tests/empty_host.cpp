// empty_host: answers every message as the browser host does, {"ok":true}, without looking at
// it or appending: what starting a host and talking to it costs on its own.
#include <windows.h>

int main()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    static char message[65536];
    for (;;) {
        unsigned char prefix[4];
        DWORD got = 0, done = 0, length;
        while (done < 4 && ReadFile(input, prefix + done, 4 - done, &got, nullptr) && got)
            done += got;
        if (done < 4)
            return 0;
        length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | (DWORD)prefix[3] << 24;
        if (length > sizeof(message))
            return 1;
        for (done = 0; done < length; done += got) {
            if (!ReadFile(input, message + done, length - done, &got, nullptr) || !got)
                return 1;
        }
        const char reply[] = "\x0b\0\0\0{\"ok\":true}";
        WriteFile(output, reply, sizeof(reply) - 1, &got, nullptr);
    }
}
