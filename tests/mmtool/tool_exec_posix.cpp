/*
 * Replaces the calling process with the mmtool that lies beside the running executable, after
 * pointing descriptors 1 and 2 at files where paths are given. The code after execv runs only when
 * it failed.
 */
#include "tool_exec.h"

#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

static bool redirect(const std::string& path, int fd)
{
    if (path.empty())
        return true;
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0)
        return false;
    bool moved = dup2(file, fd) == fd;
    close(file);
    return moved;
}

static std::string tool_path()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    // readlink writes no terminating zero, so the length has to come from n.
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "mmtool";
}

// exec keeps the process, so the test's waits and kills reach the tool
// itself.
int exec_tool(const std::string& stdout_path, const std::string& stderr_path,
              const std::vector<std::string>& tool_args)
{
    std::string path = tool_path();
    std::vector<std::string> words{path};
    words.insert(words.end(), tool_args.begin(), tool_args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop.
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    if (!redirect(stdout_path, 1) || !redirect(stderr_path, 2))
        return 127;
    execv(path.c_str(), argv.data());
    std::perror("execv mmtool");
    return 127;
}
