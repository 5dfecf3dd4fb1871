/*
 * sysident: tells which operating system the calling process runs on.
 *
 * On Windows the answer comes from the kernel's own version record (the one
 * compatibility shims leave untouched), classified by major and minor
 * version, build number and whether the product is a server; on other
 * systems from uname().
 */
#ifndef SYSIDENT_H
#define SYSIDENT_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(SYSIDENT_BUILDING)
#define OS_API __declspec(dllexport)
#else
#define OS_API __declspec(dllimport)
#endif
#else
#define OS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Codes returned by os_get_current_os_type. Values never change meaning. */
#define OS_TYPE_UNKNOWN 0                 /* the version could not be read or fits no row */
#define OS_TYPE_WINDOWS_95 1              /* 4.0, 9x family */
#define OS_TYPE_WINDOWS_98 2              /* 4.10, 9x family */
#define OS_TYPE_WINDOWS_ME 3              /* 4.90, 9x family */
#define OS_TYPE_WINDOWS_NT4 4             /* NT 4.0 */
#define OS_TYPE_WINDOWS_2000 5            /* NT 5.0 */
#define OS_TYPE_WINDOWS_XP 6              /* NT 5.1, and 5.2 workstation (XP x64) */
#define OS_TYPE_WINDOWS_SERVER_2003 7     /* NT 5.2 server */
#define OS_TYPE_WINDOWS_VISTA 8           /* NT 6.0 workstation */
#define OS_TYPE_WINDOWS_SERVER_2008 9     /* NT 6.0 server */
#define OS_TYPE_WINDOWS_7 10              /* NT 6.1 workstation */
#define OS_TYPE_WINDOWS_SERVER_2008_R2 11 /* NT 6.1 server */
#define OS_TYPE_WINDOWS_8 12              /* NT 6.2 workstation */
#define OS_TYPE_WINDOWS_SERVER_2012 13    /* NT 6.2 server */
#define OS_TYPE_WINDOWS_8_1 14            /* NT 6.3 workstation */
#define OS_TYPE_WINDOWS_SERVER_2012_R2 15 /* NT 6.3 server */
#define OS_TYPE_WINDOWS_10 16             /* NT 10.0 workstation, build below 22000 */
#define OS_TYPE_WINDOWS_11 17             /* NT 10.0 workstation, build 22000 or later */
#define OS_TYPE_WINDOWS_SERVER_2016 18    /* NT 10.0 server: Server 2016 or later */
#define OS_TYPE_WINDOWS_LATER 19          /* an NT version above 10.0 (or 6.4 and up below 10) */
#define OS_TYPE_LINUX 20                  /* uname() names Linux */
#define OS_TYPE_OTHER_POSIX 21            /* any other uname() system */

/* Codes 3, 17 and 18 steer mm_map's retry of a named mapping: see open_rules.cpp. */

/* Returns one of the OS_TYPE_ codes for the running system. */
OS_API int32_t os_get_current_os_type(void);

#ifdef __cplusplus
}
#endif

#endif
