/* The module's identity: names and version numbers. Plain macros, so that
   the module's resource script (version information) and the C++ code
   (KernelInformation) read the same constants. */
#pragma once

#define QXR_DEVICE_NAME "Tarnelo Chlorine / QXR 500 / V2.35"
#define QXR_DEVICE_DESCRIPTION "Electrochemical Analyser (Chlorine)"
#define QXR_MANUFACTURER_NAME "Korvath"
#define QXR_MODULE_NAME "DDCKRV_H07730204"
#define QXR_SERVER_NAME QXR_MODULE_NAME ".dll"

/* The module's version: as answered by GetLocalVersion (after one leading
   space) and as the version information's ProductVersion text. */
#define QXR_VERSION_TEXT "1.4.188.39"
/* The version information's FileVersion text. */
#define QXR_FILE_VERSION_TEXT "1.04.0188"
/* The fixed part of the version information. */
#define QXR_FILE_VERSION_NUMBERS 1, 4, 188, 39
#define QXR_PRODUCT_VERSION_NUMBERS 1, 4, 0, 188

/* String resource 1000. */
#define QXR_MAKER_STRING_ID 1000
#define QXR_MAKER_STRING "KORVATH"
