/* The exported functions of the device settings library, as a C header for its callers. Every
 * function returns a signed code: 1 success, -1 no device, -2 a send exchange failed, -3 a read
 * exchange failed, -4 a record arrived short, -11 a parameter out of range, -13 the settings
 * file could not be read or written (unless its comment says otherwise). */
#ifndef ORVELLA_H
#define ORVELLA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ORVELLA_BUILDING)
#define ORVELLA_EXPORT __attribute__((visibility("default")))
#else
#define ORVELLA_EXPORT
#endif

/* Copies the library version "1.11" (buffer of at least 5 bytes); always 1. */
ORVELLA_EXPORT int32_t Talmor_GetVersion(char* text);
ORVELLA_EXPORT int32_t Talmor_Print(const char* bitmapPath, int32_t mediaIndex);
ORVELLA_EXPORT int32_t Talmor_SetNVRAM(uint8_t parameter, const uint8_t* data, int32_t length);
ORVELLA_EXPORT int32_t Talmor_SetPTST(void);
ORVELLA_EXPORT int32_t Talmor_SetDNRE(uint32_t value);
ORVELLA_EXPORT int32_t Talmor_SetTNRE(uint32_t value);
ORVELLA_EXPORT int32_t Talmor_SetEGRE(void);
ORVELLA_EXPORT int32_t Talmor_SetLFRE(uint32_t value);
ORVELLA_EXPORT int32_t Talmor_SetSerialNumber(const char* text);
ORVELLA_EXPORT int32_t Talmor_SetEngineParameter(uint8_t index, uint8_t value);
/* Buffer of at least 11 bytes; a terminator is written at byte 10 whatever the result. */
ORVELLA_EXPORT int32_t Talmor_GetSerialNumber(char* text);
/* Buffer of at least 17 bytes; a terminator is written at byte 16 whatever the result. */
ORVELLA_EXPORT int32_t Talmor_GetEngineVersion(char* text);
/* Four buffers of at least 64 bytes, untouched when the read fails; always 1. */
ORVELLA_EXPORT int32_t Talmor_GetControllerVersion(char* first, char* second, char* third,
                                                   char* fourth);
/* 0 stored when the read fails; always 1. */
ORVELLA_EXPORT int32_t Talmor_GetTotalPageCounter(uint32_t* counter);
/* 0 stored and the read's code returned when the read fails; -4 when no byte arrived. */
ORVELLA_EXPORT int32_t Talmor_GetTonerInstallMode(int32_t* mode);
/* Buffer of at least 89 bytes. */
ORVELLA_EXPORT int32_t Talmor_GetNVRAM(uint8_t* buffer);
/* Buffer of at least 96 bytes. */
ORVELLA_EXPORT int32_t Talmor_GetEngineParameter(uint8_t* buffer);
ORVELLA_EXPORT int32_t Talmor_ResetController(void);
/* Sends the user settings the file describes; -13 without sending when the file is missing or
 * empty, -14 without sending when it holds none of the settings (no key of the sections read). */
ORVELLA_EXPORT int32_t Talmor_SetConfigFile(const char* path);
/* Writes the device's user settings into the file, keeping its other content; the read's code
 * (-4 when the record arrived short), or -13 when the file could not be written. */
ORVELLA_EXPORT int32_t Talmor_GetConfigFile(const char* path);
ORVELLA_EXPORT int32_t Talmor_ReportPrint(int32_t report);
ORVELLA_EXPORT int32_t Talmor_FaxServiceTest(int32_t selector, int32_t number);

#ifdef __cplusplus
}
#endif

#endif /* ORVELLA_H */
