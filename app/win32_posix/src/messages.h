/* The layer's text of every code it sets, and of the few others callers
 * format: one row each, expanded by FormatMessageA, by the notes that say
 * more than a code's text, and by the build into the Python package's table
 * (cmake/layer_texts.cmake reads the rows as they are written here: each
 * X(code, "text"), the text one literal or several, a sentence that ends
 * with "."). A note opens with the text up to its first ":", or with all
 * of it but its final ".", then ": " and the detail (last_error.h). */
#ifndef W32P_MESSAGES_H
#define W32P_MESSAGES_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* clang-format off */
#define W32P_MESSAGES(X)                                                                           \
    X(ERROR_SUCCESS, "No error.")                                                                  \
    X(ERROR_FILE_NOT_FOUND, "The file does not exist.")                                            \
    X(ERROR_PATH_NOT_FOUND, "A directory of the path does not exist.")                             \
    X(ERROR_TOO_MANY_OPEN_FILES, "Too many files are open.")                                       \
    X(ERROR_ACCESS_DENIED, "Access was refused.")                                                  \
    X(ERROR_INVALID_HANDLE, "The handle is not valid.")                                            \
    X(ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this operation.")                   \
    X(ERROR_OUTOFMEMORY, "Out of memory.")                                                         \
    X(ERROR_WRITE_PROTECT, "The media is write protected: the file system is read-only.")          \
    X(ERROR_GEN_FAILURE, "The system could not complete the operation.")                           \
    X(ERROR_SHARING_VIOLATION, "The file is in use by an opener that does not share it: open "     \
      "every handle of it with MMAP_MODE_SHARED.")                                                 \
    X(ERROR_NOT_SUPPORTED, "The request is not supported for this kind of file.")                  \
    X(ERROR_FILE_EXISTS, "The file exists already.")                                               \
    X(ERROR_INVALID_PARAMETER, "A parameter is not valid.")                                        \
    X(ERROR_DISK_FULL, "The disk is full.")                                                        \
    X(ERROR_INSUFFICIENT_BUFFER, "The buffer is too small.")                                       \
    X(ERROR_MOD_NOT_FOUND, "No module of that name is loaded.")                                    \
    X(ERROR_PROC_NOT_FOUND, "The module has no procedure of that name.")                           \
    X(ERROR_BAD_PATHNAME, "The path name is not valid.")                                           \
    X(ERROR_ALREADY_EXISTS, "The object exists already.")                                          \
    X(ERROR_BAD_EXE_FORMAT, "%1 is not a program this system can run.")                            \
    X(ERROR_FILENAME_EXCED_RANGE, "The name is too long.")                                         \
    X(ERROR_FILE_TOO_LARGE, "The file is too large.")                                              \
    X(ERROR_MR_MID_NOT_FOUND, "The system has no message for this code.")                          \
    X(ERROR_INVALID_ADDRESS, "The address is not the start of a mapped view.")                     \
    X(ERROR_FILE_INVALID, "The file cannot be mapped: it is empty or not valid.")                  \
    X(ERROR_MAPPED_ALIGNMENT, "The offset is not a multiple of the allocation granularity.")       \
    X(ERROR_COMMITMENT_LIMIT, "The commit limit has been reached.")
/* clang-format on */

/* The code's text, ended with "\r\n" as the system's are; NULL for a code
 * without one. */
const char* w32p_message_text(DWORD code);

#ifdef __cplusplus
}
#endif

#endif
