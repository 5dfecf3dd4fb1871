/* A program of Microsoft's ABI, linked against the .lib import libraries
 * alone, without any C runtime (its entry point is consumer_start). It calls
 * into each of the three DLLs; the exit code names the first step that
 * failed. */
#include <mm_map/hashkit.h>
#include <mm_map/mem_map_capi.h>
#include <mm_map/sysident.h>

int consumer_start(void)
{
    mmap_handle* handle = mmap_create_handle();
    if (handle == 0) {
        return 10;
    }
    mmap_set_size(handle, 4096);
    mmap_set_mode(handle, MMAP_MODE_READ | MMAP_MODE_WRITE);
    if (mmap_open(handle) != MMAP_OK) {
        return 11;
    }
    volatile char* view = mmap_get_base_address(handle);
    view[4095] = 'x';
    if (view[4095] != 'x') {
        return 12;
    }
    mmap_destroy_handle(handle);

    static int value;
    ht_table* table = ht_open_with_options(0, 0, HT_OPTION_COPY_KEYS);
    if (table == 0 || ht_add(table, "key", &value) != HT_OK || ht_get(table, "key") != &value) {
        return 20;
    }
    ht_close(table);

    int32_t os_type = os_get_current_os_type();
    if (os_type < OS_TYPE_WINDOWS_95 || os_type > OS_TYPE_WINDOWS_LATER) {
        return 30;
    }
    return 0;
}
