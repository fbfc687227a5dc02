// report_door: a door of the launcher's end-to-end cases that reports what
// it was given instead of running the form: its arguments, its working
// directory and the door's settings (SYSTEM, APPLY_*) as NAME=VALUE lines
// in door-env.txt in its working directory, then ends with exit code 0.
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    FILE* f = fopen("door-env.txt", "wb");
    if (f == nullptr) return 1;
    for (int i = 1; i < argc; ++i) fprintf(f, "arg%d=%s\n", i, argv[i]);
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof cwd, cwd);
    fprintf(f, "cwd=%s\n", cwd);
    char* block = GetEnvironmentStringsA();
    for (const char* e = block; *e != '\0'; e += strlen(e) + 1)
        if (strncmp(e, "SYSTEM=", 7) == 0 || strncmp(e, "APPLY_", 6) == 0) fprintf(f, "%s\n", e);
    FreeEnvironmentStringsA(block);
    return fclose(f) == 0 ? 0 : 1;
}
