#include "named_format/names.h"

#include "named_format/layout.h"

#include <stdint.h>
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
static void encode_within(const char* object_name, size_t length, size_t limit, char* file)
{
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)object_name[i];
        size_t needed = byte_stays(c, i) ? 1 : 3;
        if (out + needed > limit) {
            uint8_t digest[NF_SHA256_SIZE];
            nf_sha256(object_name, length, digest);
            file[0] = '#';
            for (int j = 0; j < NF_SHA256_SIZE; j++) {
                file[1 + 2 * j] = hex_digits[digest[j] >> 4];
                file[2 + 2 * j] = hex_digits[digest[j] & 0xF];
            }
            file[1 + 2 * NF_SHA256_SIZE] = '\0';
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

void nf_name_encode(const char* object_name, size_t length, char file[NF_FILE_NAME_MAX + 1])
{
    encode_within(object_name, length, NF_FILE_NAME_MAX, file);
}

/* The prefix of the namespace's file names, and how long the rest may be. */
static const char* space_prefix(enum nf_space space, size_t* limit)
{
    *limit = space == NF_SPACE_GLOBAL ? NF_FILE_NAME_MAX - NF_GLOBAL_PREFIX_LENGTH
                                      : NF_FILE_NAME_MAX;
    return space == NF_SPACE_GLOBAL ? NF_GLOBAL_PREFIX : "";
}

static void encode_in(enum nf_space space, const char* object_name, size_t length,
                      char file[NF_FILE_NAME_MAX + 1])
{
    size_t limit;
    const char* prefix = space_prefix(space, &limit);
    size_t prefix_length = strlen(prefix);
    memcpy(file, prefix, prefix_length);
    encode_within(object_name, length, limit, file + prefix_length);
}

int nf_name_in_space(enum nf_space space, const char* file)
{
    if (strcmp(file, ".") == 0 || strcmp(file, "..") == 0)
        return 0;
    size_t limit;
    const char* prefix = space_prefix(space, &limit);
    return strncmp(file, prefix, strlen(prefix)) == 0;
}

static int hex_value(char c)
{
    const char* at = c != '\0' ? strchr(hex_digits, c) : NULL;
    return at != NULL ? (int)(at - hex_digits) : -1;
}

/* Only what the rule makes is undone: encoding the result again must give
 * the file name back, which turns away dot files, lower-case digits and
 * bytes escaped that stay plain. */
int nf_name_decode(enum nf_space space, const char* file, char object_name[NF_FILE_NAME_MAX + 1])
{
    if (!nf_name_in_space(space, file))
        return 0;
    const char* whole = file;
    size_t limit;
    file += strlen(space_prefix(space, &limit));
    size_t length = 0;
    for (const char* p = file; *p != '\0'; p++) {
        if (length == NF_FILE_NAME_MAX)
            return 0;
        if (*p != '%') {
            object_name[length++] = *p;
            continue;
        }
        int high = hex_value(p[1]);
        int low = high < 0 ? -1 : hex_value(p[2]);
        if (low < 0 || (high == 0 && low == 0))
            return 0;
        object_name[length++] = (char)(high << 4 | low);
        p += 2;
    }
    object_name[length] = '\0';
    char again[NF_FILE_NAME_MAX + 1];
    encode_in(space, object_name, length, again);
    return length > 0 && strcmp(again, whole) == 0;
}

/* The kernel's rules, as measured: a backslash splits a namespace prefix
 * from the object name; only "Local" and "Global", spelled so, exist, any
 * other prefix (a drive letter too) is a missing directory, and so is a
 * second backslash or an empty object name after the prefix. A leading
 * backslash is a path the kernel cannot parse here. Forward slashes are
 * ordinary characters. */
enum nf_name_status nf_name_parse(const char* kernel_name, enum nf_space* space,
                                  char file[NF_FILE_NAME_MAX + 1])
{
    size_t length = strlen(kernel_name);
    if (length > NAME_LENGTH_MAX)
        return NF_NAME_TOO_LONG;
    if (kernel_name[0] == '\\')
        return NF_NAME_BAD_PATH;
    const char* object_name = kernel_name;
    *space = NF_SPACE_LOCAL;
    const char* backslash = strchr(kernel_name, '\\');
    if (backslash != NULL) {
        size_t prefix_length = (size_t)(backslash - kernel_name);
        if (prefix_length == 5 && memcmp(kernel_name, "Local", 5) == 0) {
            *space = NF_SPACE_LOCAL;
        } else if (prefix_length == 6 && memcmp(kernel_name, "Global", 6) == 0) {
            *space = NF_SPACE_GLOBAL;
        } else {
            return NF_NAME_NO_DIRECTORY;
        }
        object_name = backslash + 1;
        if (object_name[0] == '\0' || strchr(object_name, '\\') != NULL)
            return NF_NAME_NO_DIRECTORY;
    }
    encode_in(*space, object_name, strlen(object_name), file);
    return NF_NAME_OK;
}
