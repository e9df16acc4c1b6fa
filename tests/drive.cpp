// drive [--choose FILE] [--in DIR] COMMAND LINE...: runs a program as a user would and
// answers its dialogs: the file-open dialog gets FILE (or Cancel), and each "zantro.dll"
// message box is printed and closed. Prints the program's output; exits with its status.
#include "support.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    test::RunOptions options;
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--choose"))
            options.chooseFile = argv[i + 1];
        else if (!strcmp(argv[i], "--in"))
            options.directory = argv[i + 1];
        else
            break;
    }
    std::string commandLine;
    for (; i < argc; i++)
        commandLine += (commandLine.empty() ? "" : " ") + std::string(argv[i]);

    test::RunResult run = test::Run(commandLine, options);
    fwrite(run.output.data(), 1, run.output.size(), stdout);
    if (run.dialogs)
        printf(options.chooseFile ? "[file dialog answered: %s]\n" : "[file dialog cancelled]\n",
               options.chooseFile);
    for (const std::string &text : run.boxes)
        printf("[message box \"zantro.dll\": %s]\n", text.c_str());
    fflush(stdout);
    return (int)run.status;
}
