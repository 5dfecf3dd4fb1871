// The one lock that serialises every open and every destruction of a handle
// in the process, and guards the view registry.
#ifndef MM_MAP_LIBRARY_LOCK_H
#define MM_MAP_LIBRARY_LOCK_H

#include "critical_section.h"

extern critical_section g_mmap_lock;

#endif
