/* Writes a file of its own, maps it through the installed library and prints
 * the size of the view and what it holds. Usage: app FILE */
#include <mm_map/mem_map_capi.h>
#include <stdio.h>
#include <string.h>

static const char CONSUMER_TEXT[] = "read through the view";

static int write_file(const char* path)
{
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        return -1;
    }
    size_t written = fwrite(CONSUMER_TEXT, 1, strlen(CONSUMER_TEXT), file);
    return fclose(file) == 0 && written == strlen(CONSUMER_TEXT) ? 0 : -1;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (write_file(argv[1]) != 0) {
        perror(argv[1]);
        return 1;
    }
    mmap_handle* handle = mmap_create_handle();
    if (handle == NULL) {
        fputs("no memory for a handle\n", stderr);
        return 1;
    }
    mmap_set_file_name(handle, argv[1]);
    int32_t status = mmap_open(handle);
    if (status != MMAP_OK) {
        const char* text = mmap_get_last_system_error(handle);
        fprintf(stderr, "mmap_open: %d %s\n", (int)status, text != NULL ? text : "");
        mmap_destroy_handle(handle);
        return 1;
    }
    uint32_t size = mmap_get_size(handle);
    printf("%u bytes: %.*s\n", (unsigned)size, (int)size,
           (const char*)mmap_get_base_address(handle));
    mmap_destroy_handle(handle);
    return 0;
}
