// The layer's namespace directories as this user finds them, and the names
// of their entries, read with the format of named objects (named_format/).
#ifndef MMTOOL_NAMED_SPACES_POSIX_H
#define MMTOOL_NAMED_SPACES_POSIX_H

#include <functional>
#include <string>

#include "named_format/names.h"

// The directory of a namespace, in MM_MAP_SHM_DIR when that is set.
std::string named_space_dir(nf_space space);

// The object's name as a caller spells it ("X" or "Global\X") for the file
// name of its entry; "" when the file name stands for none (a dot file, or
// a name too long to be spelled out).
std::string named_entry_name(nf_space space, const char* file);

// Every name in both directories but "." and ".."; a directory that is not
// there holds none.
void for_each_named_entry(
    const std::function<void(nf_space space, int dir_fd, const char* file)>& visit);

#endif
