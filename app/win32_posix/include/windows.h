/*
 * The subset of the Windows kernel interface that mm_map calls, answered on
 * POSIX systems by this layer. Written from the calls' documented behaviour
 * and from measurements of the real kernel; only the names, types and values
 * that callers of these calls need are here.
 *
 * Everything is declared with hidden visibility: the layer is linked into
 * libmm_map.so as a static archive and none of it may leak out of it.
 */
#ifndef WIN32_POSIX_WINDOWS_H
#define WIN32_POSIX_WINDOWS_H

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

#define W32P_API __attribute__((visibility("hidden")))

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define CONST const

/* DWORD is 32 bits everywhere, as on Windows; 'unsigned long' is 64 on LP64. */
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef char CHAR;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef size_t SIZE_T;
typedef size_t ULONG_PTR;
typedef HANDLE HMODULE;
typedef HANDLE HLOCAL;
typedef intptr_t (*FARPROC)(void);

#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

typedef struct _MEMORY_BASIC_INFORMATION {
    LPVOID BaseAddress;
    LPVOID AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

/* Opaque to callers. Aligned to a cache line of its own, so that waiters
 * polling the lock word never slow down the holder's other data. */
typedef struct __attribute__((aligned(64))) _RTL_CRITICAL_SECTION {
    LONG state;       /* 0 free, 1 held, 2 held and a waiter may sleep */
    LONG recursion;   /* entries by the owner not yet left */
    uintptr_t owner;  /* the owning thread, 0 when free */
    DWORD spin_count; /* pauses spent spinning before sleeping */
    /* The sections initialized and not deleted, for fork. */
    struct _RTL_CRITICAL_SECTION* next;
    struct _RTL_CRITICAL_SECTION* prev;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

/* Error codes (GetLastError). */
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_OUTOFMEMORY 14
#define ERROR_WRITE_PROTECT 19
#define ERROR_GEN_FAILURE 31
#define ERROR_SHARING_VIOLATION 32
#define ERROR_HANDLE_EOF 38
#define ERROR_NOT_SUPPORTED 50
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_BAD_PATHNAME 161
#define ERROR_ALREADY_EXISTS 183
#define ERROR_BAD_EXE_FORMAT 193
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_FILE_TOO_LARGE 223
#define ERROR_MR_MID_NOT_FOUND 317
#define ERROR_INVALID_ADDRESS 487
#define ERROR_FILE_INVALID 1006
#define ERROR_MAPPED_ALIGNMENT 1132
#define ERROR_COMMITMENT_LIMIT 1455

/* CreateFileA */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x1
#define FILE_ATTRIBUTE_NORMAL 0x80
#define FILE_ATTRIBUTE_DIRECTORY 0x10

/* CreateFileMappingA, MapViewOfFile, VirtualQuery */
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x2
#define FILE_MAP_READ 0x4
#define FILE_MAP_ALL_ACCESS 0xF001F
#define MEM_COMMIT 0x1000
#define MEM_FREE 0x10000
#define MEM_MAPPED 0x40000

/* FormatMessageA */
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000

W32P_API DWORD WINAPI GetLastError(void);
W32P_API void WINAPI SetLastError(DWORD code);

W32P_API HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                   LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                                   HANDLE template_file);
W32P_API BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
W32P_API BOOL WINAPI CloseHandle(HANDLE object);

W32P_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security,
                                          DWORD protect, DWORD size_high, DWORD size_low,
                                          LPCSTR name);
W32P_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high,
                                     DWORD offset_low, SIZE_T bytes);
W32P_API BOOL WINAPI UnmapViewOfFile(LPCVOID base);
W32P_API SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length);

W32P_API DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language,
                                     LPSTR buffer, DWORD size, va_list* arguments);
W32P_API HLOCAL WINAPI LocalFree(HLOCAL memory);

W32P_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
W32P_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
W32P_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
W32P_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
W32P_API DWORD WINAPI SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);

W32P_API HMODULE WINAPI GetModuleHandleA(LPCSTR module_name);
W32P_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name);

#ifdef __cplusplus
}
#endif

#endif
