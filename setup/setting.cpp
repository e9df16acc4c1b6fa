/*
 * setting: installs and removes the browser integration for the current user.
 * One option: -s installs, -u removes, -v shows the version.
 */
#include <stdio.h>
#include <string.h>

#include "setup.h"

namespace {

void PrintVersion()
{
    fputs("setting zantro ver.0.0\n"
          "by Pelorin(2001)\n"
          "http://www.pelorin.example/\n"
          "\n",
          stdout);
}

void PrintUsage()
{
    fputs("usage : setting.exe [-s|-u]\n"
          "        -s : setup\n"
          "        -u : unsetup\n"
          "        -v : version\n",
          stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        PrintVersion();
        PrintUsage();
        return 1;
    }
    const char *option = argv[1];
    if (!strcmp(option, "-s"))
        return Setup();
    if (!strcmp(option, "-u"))
        return Unsetup();
    if (!strcmp(option, "-v")) {
        PrintVersion();
        return 1;
    }
    fputs("error : unknown command\n", stdout);
    PrintUsage();
    return -1;
}
