/* A scanning application's view of the driver library: it knows only the names of the exports
 * and their arguments, loads the library by path and binds them by name. Each argument after
 * the library is one step; each call prints one line "<export> <result> [details]".
 *   touch:FILE   create FILE (tells another process that a step was reached)
 *   wait:FILE    wait until FILE exists (at most 60 s)
 *   reload       unload the library and load it again
 * Steps other than touch, wait, the ability, version and status queries name exports without
 * arguments. Exit code: 0 when every step ran, 2 for a usage or load error, 3 when a wait ran out.
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef unsigned char (*NoArguments)(void);
typedef unsigned char (*OneRecord)(void* record);
typedef unsigned char (*Status)(unsigned char* s1, unsigned char* s2, unsigned char* s3,
                                unsigned char* status);
typedef unsigned char (*StatusEx)(unsigned char* s1, unsigned char* s2, unsigned char* s3,
                                  uint32_t* status);

static const char* libraryPath;
static void* library;

/* dlsym answers an object pointer; POSIX guarantees that it converts to the function's. */
#define BIND(type, variable, address) \
    type variable;                    \
    memcpy(&variable, &address, sizeof variable)

/* A text field of a record, printed up to its NUL or its end. */
static void printField(const char* label, const unsigned char* field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != 0) {
        ++length;
    }
    printf(" %s=[%.*s]", label, (int)length, (const char*)field);
}

static int waitFor(const char* path) {
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000; ++i) {
        if (access(path, F_OK) == 0) {
            return 1;
        }
        nanosleep(&step, NULL);
    }
    return 0;
}

static int run(const char* step) {
    if (strncmp(step, "touch:", 6) == 0) {
        FILE* file = fopen(step + 6, "w");
        if (file != NULL) {
            fclose(file);
        }
        return file != NULL ? 0 : 2;
    }
    if (strncmp(step, "wait:", 5) == 0) {
        return waitFor(step + 5) ? 0 : 3;
    }
    if (strcmp(step, "reload") == 0) {
        dlclose(library);
        library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
        printf("reload %u\n", library != NULL);
        fflush(stdout);
        return library != NULL ? 0 : 2;
    }
    void* function = dlsym(library, step);
    if (function == NULL) {
        fprintf(stderr, "c_client: %s not exported\n", step);
        return 2;
    }
    if (strcmp(step, "GetScannerAbilityEx") == 0) {
        unsigned char record[144]; /* 142 bytes, and room as the update tool leaves */
        memset(record, 0, sizeof record);
        BIND(OneRecord, getAbility, function);
        unsigned char result = getAbility(record);
        printf("%s %u", step, result);
        printField("connection", record + 40, 12);
        printField("sub", record + 52, 8);
        printField("model", record + 12, 20);
        printField("version", record + 32, 8);
    } else if (strcmp(step, "GetFirmwareVersion") == 0) {
        unsigned char record[512];
        BIND(OneRecord, getVersion, function);
        unsigned char result = getVersion(record);
        printf("%s %u", step, result);
        printField("text1", record + 32, 32);
        printField("text2", record + 64, 32);
        printField("text3", record + 96, 32);
        printField("text4", record + 128, 32);
    } else if (strcmp(step, "GetScannerStatus") == 0) {
        unsigned char s1, s2, s3, status = 0;
        BIND(Status, getStatus, function);
        unsigned char result = getStatus(&s1, &s2, &s3, &status);
        printf("%s %u status=%u", step, result, status);
    } else if (strcmp(step, "GetScannerStatusEx") == 0) {
        unsigned char s1, s2, s3;
        uint32_t status = 0;
        BIND(StatusEx, getStatusEx, function);
        unsigned char result = getStatusEx(&s1, &s2, &s3, &status);
        printf("%s %u status=%u", step, result, (unsigned)status);
    } else {
        BIND(NoArguments, call, function);
        printf("%s %u", step, call());
    }
    printf("\n");
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: c_client LIBRARY STEP...\n");
        return 2;
    }
    libraryPath = argv[1];
    library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "c_client: %s\n", dlerror());
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int status = run(argv[i]);
        if (status != 0) {
            return status;
        }
    }
    dlclose(library);
    return 0;
}
