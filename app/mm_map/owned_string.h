// Heap copies of NUL-terminated strings, exactly length + 1 bytes.
#ifndef MM_MAP_OWNED_STRING_H
#define MM_MAP_OWNED_STRING_H

// Returns a copy of text, or null when text is null or memory cannot be had.
char* owned_string_copy(const char* text);
void owned_string_free(char* text);

// Replaces *field by a copy of text. The copy is made before the old string
// is freed, so text may be the very string the field holds; when the copy
// cannot be had the field is left null, never pointing at freed memory.
void owned_string_assign(char** field, const char* text);

#endif
