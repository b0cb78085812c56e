/* Stands in for an installer: records that it ran, and with how many arguments. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    (void)argv;
    const char* marker = getenv("VN_TEST_INSTALLER_MARKER");
    if (!marker) return 1;
    FILE* f = fopen(marker, "a");
    if (!f) return 1;
    fprintf(f, "ran with %d argument(s)\n", argc - 1);
    return fclose(f) == 0 ? 0 : 1;
}
