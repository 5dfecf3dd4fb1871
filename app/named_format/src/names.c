#include "name_encoding.h"

#include <string.h>

#include "sha256.h"

/* 260 bytes and more are refused with 206, whatever the prefix. */
#define NAME_LENGTH_MAX 259

static const char hex_digits[] = "0123456789ABCDEF";

/* Letters, digits, '_' and '-' stay, and '.' except at the start (which
 * keeps ".", ".." and dot files out); every other byte becomes %XX. '%' is
 * escaped itself, so the rule can be undone and no two names meet. */
static int byte_stays(unsigned char c, size_t position)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || (c == '.' && position > 0);
}

/* Names whose spelled-out form is longer than a file name may be become '#'
 * and the SHA-256 of the name in hex; '#' is never left plain, so the two
 * forms never meet. */
void w32p_name_encode(const char* object_name, size_t length, char file[W32P_NAME_FILE_MAX + 1])
{
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)object_name[i];
        size_t needed = byte_stays(c, i) ? 1 : 3;
        if (out + needed > W32P_NAME_FILE_MAX) {
            uint8_t digest[W32P_SHA256_SIZE];
            w32p_sha256(object_name, length, digest);
            file[0] = '#';
            for (int j = 0; j < W32P_SHA256_SIZE; j++) {
                file[1 + 2 * j] = hex_digits[digest[j] >> 4];
                file[2 + 2 * j] = hex_digits[digest[j] & 0xF];
            }
            file[1 + 2 * W32P_SHA256_SIZE] = '\0';
            return;
        }
        if (needed == 1) {
            file[out++] = (char)c;
        } else {
            file[out++] = '%';
            file[out++] = hex_digits[c >> 4];
            file[out++] = hex_digits[c & 0xF];
        }
    }
    file[out] = '\0';
}

/* The kernel's rules, as measured: a backslash splits a namespace prefix
 * from the object name; only "Local" and "Global", spelled so, exist, any
 * other prefix (a drive letter too) is a missing directory, and so is a
 * second backslash or an empty object name after the prefix. A leading
 * backslash is a path the kernel cannot parse here. Forward slashes are
 * ordinary characters. */
DWORD w32p_name_parse(const char* kernel_name, struct w32p_name* name)
{
    size_t length = strlen(kernel_name);
    if (length > NAME_LENGTH_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    if (kernel_name[0] == '\\')
        return ERROR_BAD_PATHNAME;
    const char* object_name = kernel_name;
    name->space = W32P_NAMESPACE_LOCAL;
    const char* backslash = strchr(kernel_name, '\\');
    if (backslash != NULL) {
        size_t prefix_length = (size_t)(backslash - kernel_name);
        if (prefix_length == 5 && memcmp(kernel_name, "Local", 5) == 0) {
            name->space = W32P_NAMESPACE_LOCAL;
        } else if (prefix_length == 6 && memcmp(kernel_name, "Global", 6) == 0) {
            name->space = W32P_NAMESPACE_GLOBAL;
        } else {
            return ERROR_PATH_NOT_FOUND;
        }
        object_name = backslash + 1;
        if (object_name[0] == '\0' || strchr(object_name, '\\') != NULL)
            return ERROR_PATH_NOT_FOUND;
    }
    w32p_name_encode(object_name, strlen(object_name), name->file);
    return 0;
}
