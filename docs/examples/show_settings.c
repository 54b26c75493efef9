/* Shows the controller's version texts and serial number through the device settings library.
 *
 *   cc -std=c11 show_settings.c $(pkg-config --cflags --libs orvella) -o show_settings
 *   ./show_settings              (MFP_DEVICE_DIR=DIR uses a simulated device served by mfpsim)
 *
 * Exit code 0 when the device answered, 1 otherwise. */
#include <orvella.h>
#include <stdio.h>

int main(void) {
    char library[8] = {0};
    Talmor_GetVersion(library);
    printf("library    %s\n", library);

    char serial[11] = {0};
    const int32_t code = Talmor_GetSerialNumber(serial);
    if (code != 1) {
        fprintf(stderr, "show_settings: the device did not answer (code %d)\n", (int)code);
        return 1;
    }
    printf("serial     %s\n", serial);

    char texts[4][64] = {{0}};
    Talmor_GetControllerVersion(texts[0], texts[1], texts[2], texts[3]);
    for (int i = 0; i < 4; ++i) {
        printf("version %d  %.63s\n", i + 1, texts[i]);
    }
    return 0;
}
