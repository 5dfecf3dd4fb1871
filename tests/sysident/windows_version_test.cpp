// Every row of the code table, from version records that real systems
// report, plus the records just outside the known rows.
#include <gtest/gtest.h>

#include "windows_version.h"
#include "sysident.h"

namespace {

constexpr uint32_t NT = SYSIDENT_PLATFORM_NT;
constexpr uint32_t W9X = SYSIDENT_PLATFORM_WIN9X;
constexpr uint32_t WS = SYSIDENT_PRODUCT_WORKSTATION;
constexpr uint32_t DC = SYSIDENT_PRODUCT_DOMAIN_CONTROLLER;
constexpr uint32_t SRV = SYSIDENT_PRODUCT_SERVER;

// One row: the record that goes in and the code that must come out.
struct version_case {
    const char* system;
    // In order: platform, major, minor, build, product type. {NT, 6, 1, 7601, WS} is version 6.1,
    // build 7601, on a workstation.
    sysident_windows_version record;
    int32_t code;
};

// The product type splits versions 5.2 to 6.3 and 10.0: build 3790 of 5.2 is XP on a workstation,
// but Server 2003 on a server or domain controller. For 4.0 and 5.0 it changes nothing. The build
// decides only between 10.0 workstations: 21999 is still Windows 10, 22000 is Windows 11, while
// servers from 14393 to 26100 share one code. NT 6.4 and versions past 10.0 give the LATER code;
// other platforms, NT 3.51 and an unlisted 9x minor give UNKNOWN.
const version_case cases[] = {
    {"Windows 95", {W9X, 4, 0, 950, 0}, OS_TYPE_WINDOWS_95},
    {"Windows 98", {W9X, 4, 10, 1998, 0}, OS_TYPE_WINDOWS_98},
    {"Windows 98 SE", {W9X, 4, 10, 2222, 0}, OS_TYPE_WINDOWS_98},
    {"Windows Me", {W9X, 4, 90, 3000, 0}, OS_TYPE_WINDOWS_ME},
    {"unknown 9x minor", {W9X, 4, 50, 0, 0}, OS_TYPE_UNKNOWN},
    {"Win32s", {0, 3, 10, 0, 0}, OS_TYPE_UNKNOWN},
    {"Windows CE", {3, 5, 0, 0, 0}, OS_TYPE_UNKNOWN},
    {"NT 3.51", {NT, 3, 51, 1057, 0}, OS_TYPE_UNKNOWN},
    {"NT 4.0 without product type", {NT, 4, 0, 1381, 0}, OS_TYPE_WINDOWS_NT4},
    {"NT 4.0 Server", {NT, 4, 0, 1381, SRV}, OS_TYPE_WINDOWS_NT4},
    {"Windows 2000", {NT, 5, 0, 2195, WS}, OS_TYPE_WINDOWS_2000},
    {"Windows 2000 Server", {NT, 5, 0, 2195, SRV}, OS_TYPE_WINDOWS_2000},
    {"Windows XP", {NT, 5, 1, 2600, WS}, OS_TYPE_WINDOWS_XP},
    {"Windows XP x64", {NT, 5, 2, 3790, WS}, OS_TYPE_WINDOWS_XP},
    {"Windows Server 2003", {NT, 5, 2, 3790, SRV}, OS_TYPE_WINDOWS_SERVER_2003},
    {"Windows Server 2003 DC", {NT, 5, 2, 3790, DC}, OS_TYPE_WINDOWS_SERVER_2003},
    {"Windows Vista", {NT, 6, 0, 6002, WS}, OS_TYPE_WINDOWS_VISTA},
    {"Windows Server 2008", {NT, 6, 0, 6001, SRV}, OS_TYPE_WINDOWS_SERVER_2008},
    {"Windows 7", {NT, 6, 1, 7601, WS}, OS_TYPE_WINDOWS_7},
    {"Windows Server 2008 R2 DC", {NT, 6, 1, 7601, DC}, OS_TYPE_WINDOWS_SERVER_2008_R2},
    {"Windows 8", {NT, 6, 2, 9200, WS}, OS_TYPE_WINDOWS_8},
    {"Windows Server 2012", {NT, 6, 2, 9200, SRV}, OS_TYPE_WINDOWS_SERVER_2012},
    {"Windows 8.1", {NT, 6, 3, 9600, WS}, OS_TYPE_WINDOWS_8_1},
    {"Windows Server 2012 R2", {NT, 6, 3, 9600, SRV}, OS_TYPE_WINDOWS_SERVER_2012_R2},
    {"NT 6.4 preview", {NT, 6, 4, 9841, WS}, OS_TYPE_WINDOWS_LATER},
    {"Windows 10 1507", {NT, 10, 0, 10240, WS}, OS_TYPE_WINDOWS_10},
    {"Windows 10 22H2", {NT, 10, 0, 19045, WS}, OS_TYPE_WINDOWS_10},
    {"last build before 11", {NT, 10, 0, 21999, WS}, OS_TYPE_WINDOWS_10},
    {"Windows 11 21H2", {NT, 10, 0, 22000, WS}, OS_TYPE_WINDOWS_11},
    {"Windows 11 23H2", {NT, 10, 0, 22631, WS}, OS_TYPE_WINDOWS_11},
    {"Windows Server 2016", {NT, 10, 0, 14393, SRV}, OS_TYPE_WINDOWS_SERVER_2016},
    {"Windows Server 2022 DC", {NT, 10, 0, 20348, DC}, OS_TYPE_WINDOWS_SERVER_2016},
    {"Windows Server 2025", {NT, 10, 0, 26100, SRV}, OS_TYPE_WINDOWS_SERVER_2016},
    {"NT 10.1", {NT, 10, 1, 30000, WS}, OS_TYPE_WINDOWS_LATER},
    {"NT 11.0", {NT, 11, 0, 30000, WS}, OS_TYPE_WINDOWS_LATER},
    {"NT 11.0 server", {NT, 11, 0, 30000, SRV}, OS_TYPE_WINDOWS_LATER},
};

// The records are written out rather than queried, so rows for systems other than the host are
// checked too.
TEST(sysident_windows_version, maps_each_record_to_its_code)
{
    for (const version_case& c : cases) {
        // A failed EXPECT_EQ does not end the loop, so one run reports each wrong row; all rows
        // fail at the same line, and only this trace tells which one it was.
        SCOPED_TRACE(c.system);
        EXPECT_EQ(sysident_windows_code(&c.record), c.code);
    }
}

} // namespace
