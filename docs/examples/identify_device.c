/* Asks the first supported device who it is, through the scanner driver library.
 *
 *   cc -std=c11 identify_device.c $(pkg-config --cflags --libs lumascan) -o identify_device
 *   ./identify_device            (MFP_DEVICE_DIR=DIR uses a simulated device served by mfpsim)
 *
 * Exit code 0 when the device answered, 1 when no device was found or it refused. */
#include <lumascan.h>
#include <stdio.h>

/* A text field of a record, up to its first NUL or the end of the field. */
static void printField(const char* label, const char* field, int width) {
    int length = 0;
    while (length < width && field[length] != '\0') {
        ++length;
    }
    printf("%-10s %.*s\n", label, length, field);
}

static void printReason(const char* step) {
    uint8_t s1 = 0, s2 = 0, s3 = 0;
    uint32_t status = 0;
    GetScannerStatusEx(&s1, &s2, &s3, &status);
    fprintf(stderr, "identify_device: %s failed (status %lu)\n", step, (unsigned long)status);
}

int main(void) {
    if (!InitializeDriver()) {
        fprintf(stderr, "identify_device: no supported device found\n");
        TerminateDriver();
        return 1;
    }
    int result = 1;
    SCANNER_ABILITY_EX ability;
    FIRMWARE_VERSION version;
    if (!InitializeScanner()) {
        printReason("InitializeScanner");
    } else if (!GetScannerAbilityEx(&ability)) {
        printReason("GetScannerAbilityEx");
    } else {
        printField("vendor", ability.Vendor, (int)sizeof ability.Vendor);
        printField("model", ability.Model, (int)sizeof ability.Model);
        printField("firmware", ability.FirmwareVersion, (int)sizeof ability.FirmwareVersion);
        printf("%-10s %u dpi\n", "optical", (unsigned)ability.OpticalRes);
        if (GetFirmwareVersion(&version)) {
            printField("version 1", (const char*)version.bytes + 32, 32);
        }
        result = 0;
    }
    TerminateDriver();
    return result;
}
