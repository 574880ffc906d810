/* Declarations Windows documents that MinGW-w64 10's headers lack, forced into the C files of
   the llama.cpp build for Windows (ggml asks Windows not to throttle its threads). */
#ifndef PELORIN_MINGW_W64_COMPAT_H
#define PELORIN_MINGW_W64_COMPAT_H
#ifdef _WIN32
#include <windows.h>
#ifndef THREAD_POWER_THROTTLING_CURRENT_VERSION
typedef struct _THREAD_POWER_THROTTLING_STATE {
    ULONG Version;
    ULONG ControlMask;
    ULONG StateMask;
} THREAD_POWER_THROTTLING_STATE;
#define THREAD_POWER_THROTTLING_CURRENT_VERSION 1
#define THREAD_POWER_THROTTLING_EXECUTION_SPEED 0x1
#endif
#endif
#endif
