// What the mode bits select in the kernel calls of an open.
#ifndef MM_MAP_OPEN_RULES_H
#define MM_MAP_OPEN_RULES_H

#include <stdint.h>
#include <windows.h>

DWORD open_rules_file_access(uint32_t mode);
DWORD open_rules_file_sharing(uint32_t mode);
DWORD open_rules_file_creation(uint32_t mode);
DWORD open_rules_page_protection(uint32_t mode);
DWORD open_rules_view_access(uint32_t mode);

// Whether a mapping object that cannot be created under its name is made
// again without one on the system of os_type (a sysident code).
bool open_rules_retry_without_name(int32_t os_type);

#endif
