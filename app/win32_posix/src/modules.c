#include <windows.h>

#include <string.h>
#include <strings.h>

#include "last_error.h"

/* The layer is its own "Kernel32.dll": the module handle is a fixed value
 * that only GetProcAddress interprets. NULL names the program itself. */
#define MODULE_KERNEL32 ((HMODULE)(uintptr_t)0x7ffe0000u)
#define MODULE_PROGRAM ((HMODULE)(uintptr_t)0x00400000u)

/* Module names match in any letter case, with or without ".dll". */
HMODULE WINAPI GetModuleHandleA(LPCSTR module_name)
{
    if (module_name == NULL)
        return MODULE_PROGRAM;
    if (strcasecmp(module_name, "kernel32") == 0 || strcasecmp(module_name, "kernel32.dll") == 0) {
        return MODULE_KERNEL32;
    }
    return w32p_fail_null(ERROR_MOD_NOT_FOUND);
}

/* Procedure names match exactly. Values below 0x10000 are ordinals, which
 * must not be read as strings; the layer exports none by ordinal. */
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name)
{
    /* A function pointer cannot pass through void*, so the last error is
     * set here and NULL returned as FARPROC. */
    if (module != MODULE_KERNEL32 && module != MODULE_PROGRAM) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    if (module == MODULE_KERNEL32 && (uintptr_t)proc_name >= 0x10000u &&
        strcmp(proc_name, "SetCriticalSectionSpinCount") == 0) {
        /* Through void (*)(void), the generic function type, as FARPROC
         * is a type-erased address that the caller casts back. */
        return (FARPROC)(void (*)(void))SetCriticalSectionSpinCount;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
}
