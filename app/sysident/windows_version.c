/*
 * Turns a version record into an OS_TYPE_ code by comparison alone, with no system call. The
 * platform id picks the 9x or the NT branch; NT then narrows by major, minor, product type and
 * build. Unmatched 9x versions and NT before 4 give unknown, NT versions past the known ones the
 * later code.
 */
#include "windows_version.h"

#include "sysident.h"

#define SYSIDENT_FIRST_WINDOWS_11_BUILD 22000u

static int32_t win9x_code(uint32_t major, uint32_t minor)
{
    if (major != 4)
        return OS_TYPE_UNKNOWN;
    switch (minor) {
    case 0:
        return OS_TYPE_WINDOWS_95;
    case 10:
        return OS_TYPE_WINDOWS_98;
    case 90:
        return OS_TYPE_WINDOWS_ME;
    default:
        return OS_TYPE_UNKNOWN;
    }
}

/* From Vista on, each NT 6.x version has a workstation and a server edition. */
static int32_t nt6_code(uint32_t minor, int server)
{
    /* Rows follow the minor version and columns the edition, so their order matters: a 6.1 server
       reads codes[1][1], Server 2008 R2. */
    static const int32_t codes[][2] = {
        {OS_TYPE_WINDOWS_VISTA, OS_TYPE_WINDOWS_SERVER_2008},
        {OS_TYPE_WINDOWS_7, OS_TYPE_WINDOWS_SERVER_2008_R2},
        {OS_TYPE_WINDOWS_8, OS_TYPE_WINDOWS_SERVER_2012},
        {OS_TYPE_WINDOWS_8_1, OS_TYPE_WINDOWS_SERVER_2012_R2},
    };
    if (minor >= sizeof codes / sizeof codes[0])
        return OS_TYPE_WINDOWS_LATER;
    return codes[minor][server ? 1 : 0];
}

static int32_t nt_code(const sysident_windows_version* v)
{
    /* Domain controllers are servers too; a missing product type only
     * occurs on systems that had no server edition of their own code. */
    int server = v->product_type == SYSIDENT_PRODUCT_DOMAIN_CONTROLLER ||
                 v->product_type == SYSIDENT_PRODUCT_SERVER;

    if (v->major < 4)
        return OS_TYPE_UNKNOWN;
    if (v->major == 4)
        return OS_TYPE_WINDOWS_NT4;
    if (v->major == 5) {
        if (v->minor == 0)
            return OS_TYPE_WINDOWS_2000;
        if (v->minor == 1)
            return OS_TYPE_WINDOWS_XP;
        if (v->minor == 2) /* XP x64 is a 5.2 workstation */
            return server ? OS_TYPE_WINDOWS_SERVER_2003 : OS_TYPE_WINDOWS_XP;
        return OS_TYPE_WINDOWS_LATER;
    }
    /* Majors 7 to 9 match no known release and count as later. */
    if (v->major < 10)
        return v->major == 6 ? nt6_code(v->minor, server) : OS_TYPE_WINDOWS_LATER;
    if (v->major > 10 || v->minor > 0)
        return OS_TYPE_WINDOWS_LATER;
    /* Servers leave before the build test, so a high server build is never taken for Windows 11. */
    if (server)
        return OS_TYPE_WINDOWS_SERVER_2016;
    /* Windows 11 still reports 10.0, so only the build parts the two: 19045 gives Windows 10,
       22000 gives Windows 11. */
    return v->build >= SYSIDENT_FIRST_WINDOWS_11_BUILD ? OS_TYPE_WINDOWS_11 : OS_TYPE_WINDOWS_10;
}

int32_t sysident_windows_code(const sysident_windows_version* v)
{
    switch (v->platform) {
    case SYSIDENT_PLATFORM_WIN9X:
        return win9x_code(v->major, v->minor);
    case SYSIDENT_PLATFORM_NT:
        return nt_code(v);
    default:
        return OS_TYPE_UNKNOWN;
    }
}
