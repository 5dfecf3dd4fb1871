// The layer's namespace directories as this user finds them, reached only
// through the format's way in (named_format/space.h), and the names of
// their entries.
#ifndef MMTOOL_NAMED_SPACES_POSIX_H
#define MMTOOL_NAMED_SPACES_POSIX_H

#include <functional>
#include <string>

#include "named_format/names.h"

// The path of a namespace's directory, for texts alone.
std::string named_space_dir(nf_space space);

// The namespace's directory, checked as the layer checks it: its
// descriptor; -1 with *why empty when it is not there yet (it holds
// nothing), or with the layer's text when it may not be used.
int open_named_space(nf_space space, std::string* why);

// The object's name as a caller spells it ("X" or "Global\X") for the file
// name of its entry; "" when the file name stands for none (a dot file, or
// a name too long to be spelled out).
std::string named_entry_name(nf_space space, const char* file);

// Whether the file name is one that no object has: a maker's or a
// remover's of its own, beside the entries.
bool named_dot_file(nf_space space, const char* file);

// Every name of both namespaces; refused is told of a namespace that may
// not be used, with the layer's text, and the other is visited all the same.
void for_each_named_entry(
    const std::function<void(nf_space space, int dir_fd, const char* file)>& visit,
    const std::function<void(nf_space space, const std::string& why)>& refused);

#endif
