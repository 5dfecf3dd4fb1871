/*
 * Strings are allocated with new[] and released with delete[], so each copy must come back through
 * owned_string_free, and a failed allocation shows as null.
 */
#include "owned_string.h"

#include <new>
#include <string.h>

char* owned_string_copy(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr)
        memcpy(copy, text, length + 1);
    return copy;
}

void owned_string_free(char* text)
{
    delete[] text;
}

void owned_string_assign(char** field, const char* text)
{
    char* copy = owned_string_copy(text);
    owned_string_free(*field);
    *field = copy;
}
