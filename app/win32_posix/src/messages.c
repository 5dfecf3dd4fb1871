#include <windows.h>

#include <string.h>

#include "last_error.h"
#include "sys_calls.h"
#include "memory.h"
#include "messages.h"

const char* w32p_message_text(DWORD code)
{
    switch (code) {
#define W32P_MESSAGE_CASE(code, text)                                                              \
    case code:                                                                                     \
        return text "\r\n";
        W32P_MESSAGES(W32P_MESSAGE_CASE)
#undef W32P_MESSAGE_CASE
    default:
        return NULL;
    }
}

/* The number of an insert "%1".."%99" at text, or 0. */
static unsigned insert_number(const char* text, size_t* length)
{
    if (text[0] != '%' || text[1] < '1' || text[1] > '9')
        return 0;
    unsigned number = (unsigned)(text[1] - '0');
    *length = 2;
    if (text[2] >= '0' && text[2] <= '9') {
        number = number * 10 + (unsigned)(text[2] - '0');
        *length = 3;
    }
    return number;
}

static int has_inserts(const char* text)
{
    size_t length;
    for (; *text != '\0'; text++) {
        if (insert_number(text, &length) != 0)
            return 1;
    }
    return 0;
}

/* Inserts are strings, the n-th argument for %n; an array of pointers with
 * FORMAT_MESSAGE_ARGUMENT_ARRAY, otherwise a va_list read afresh for each. */
static const char* insert_argument(DWORD flags, va_list* arguments, unsigned number)
{
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
        return (const char*)((const ULONG_PTR*)arguments)[number - 1];
    }
    va_list walk;
    va_copy(walk, *arguments);
    const char* argument = NULL;
    for (unsigned i = 0; i < number; i++)
        argument = va_arg(walk, const char*);
    va_end(walk);
    return argument;
}

/* Writes the formatted text to out when it is not NULL; returns its length. */
static size_t format_text(const char* text, DWORD flags, va_list* arguments, char* out)
{
    size_t length = 0;
    while (*text != '\0') {
        size_t insert_length;
        unsigned number = insert_number(text, &insert_length);
        if (number == 0) {
            if (out != NULL)
                out[length] = *text;
            length++;
            text++;
            continue;
        }
        const char* argument = insert_argument(flags, arguments, number);
        if (argument == NULL)
            argument = "";
        size_t argument_length = strlen(argument);
        if (out != NULL)
            memcpy(out + length, argument, argument_length);
        length += argument_length;
        text += insert_length;
    }
    if (out != NULL)
        out[length] = '\0';
    return length;
}

/* Only system messages exist here, in one language, given for any language
 * asked. */
DWORD WINAPI w32p_own_FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language,
                                     LPSTR buffer, DWORD size, va_list* arguments)
{
    (void)source;
    (void)language;
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || buffer == NULL) {
        return (DWORD)w32p_fail(ERROR_INVALID_PARAMETER);
    }
    /* A noted text may hold a path: never read as inserts. */
    const char* text = w32p_error_noted_text(message_id);
    if (text != NULL)
        flags |= FORMAT_MESSAGE_IGNORE_INSERTS;
    if (text == NULL)
        text = w32p_message_text(message_id);
    if (text == NULL)
        return (DWORD)w32p_fail(ERROR_MR_MID_NOT_FOUND);
    if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
        flags &= ~(DWORD)FORMAT_MESSAGE_ARGUMENT_ARRAY;
        arguments = NULL;
    } else if (arguments == NULL && has_inserts(text)) {
        return (DWORD)w32p_fail(ERROR_INVALID_PARAMETER);
    }
    /* With the inserts ignored the text is copied as it stands. */
    size_t length = arguments == NULL ? strlen(text) : format_text(text, flags, arguments, NULL);
    char* out;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        /* Here buffer is where the address of the allocated text goes, and
         * size the least number of bytes to allocate. */
        out = w32p_alloc(length + 1 > size ? length + 1 : size);
        if (out == NULL)
            return (DWORD)w32p_fail(ERROR_NOT_ENOUGH_MEMORY);
        *(char**)buffer = out;
    } else {
        if (length + 1 > size)
            return (DWORD)w32p_fail(ERROR_INSUFFICIENT_BUFFER);
        out = buffer;
    }
    if (arguments == NULL) {
        memcpy(out, text, length + 1);
    } else {
        format_text(text, flags, arguments, out);
    }
    return (DWORD)length;
}

/* Frees what FormatMessageA allocated; NULL on success, as on Windows. */
HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    w32p_free(memory);
    return NULL;
}
