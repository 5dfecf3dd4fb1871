// The commands of mmtool and the exit codes that scripts test.
#ifndef MMTOOL_COMMANDS_H
#define MMTOOL_COMMANDS_H

#include <string>
#include <vector>

#define MMTOOL_EXIT_OK 0
#define MMTOOL_EXIT_FAILURE 1 /* the library, or reading and writing the streams */
#define MMTOOL_EXIT_USAGE 2

using tool_args = std::vector<std::string>; // the words after the command's name

int mmtool_cat(const tool_args& args);
int mmtool_info(const tool_args& args);
int mmtool_share(const tool_args& args);
int mmtool_read(const tool_args& args);
int mmtool_write(const tool_args& args);
int mmtool_list(const tool_args& args);
int mmtool_clean(const tool_args& args);

#endif
