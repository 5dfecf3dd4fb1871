/*
 * A tour of mm_map: a file mapped two ways, two handles sharing one view,
 * named memory shared with a second process, and a failure with its text.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mem_map_capi.h"
#include "spawn.h"

/* Has to leave room for the reply at offset 1024; both processes open the named memory with this
   size. */
#define DEMO_MEMORY_SIZE 4096u

/* System texts end with a line break of their own. */
static const char* one_line(const char* text)
{
    /* The buffer is reused by the next call, so a printf can take just one result. Texts over 511
       characters are cut. */
    static char line[512];
    if (text == NULL)
        return "(no text)";
    snprintf(line, sizeof line, "%s", text);
    /* strcspn gives the index of the first line break, or the length if there is none:
       "Denied.\r\n" is cut at 7, and a text without a break gets its terminator rewritten in
       place. */
    line[strcspn(line, "\r\n")] = '\0';
    return line;
}

static void step(const char* text)
{
    printf("\n== %s\n", text);
}

static int write_sample_file(const char* path, const char* text)
{
    FILE* file = fopen(path, "wb");
    if (file == NULL)
        return -1;
    fputs(text, file);
    /* fputs may only have buffered the text, so a failed write can first show here. */
    return fclose(file);
}

/* Sets every property before the open, which reads them from the handle. The caller owns the open
   handle it gets and has to destroy it; on failure the handle is destroyed here and NULL is
   returned. */
static mmap_handle* open_or_report(const char* file, const char* map_name, uint32_t size,
                                   uint32_t mode, uint32_t flags)
{
    mmap_handle* h = mmap_create_handle();
    if (h == NULL)
        return NULL;
    mmap_set_file_name(h, file);
    mmap_set_map_name(h, map_name);
    mmap_set_size(h, size);
    mmap_set_mode(h, mode);
    int32_t status = mmap_open_ex(h, flags);
    if (status != MMAP_OK) {
        /* The text is asked of the handle, so it has to be printed before the handle is destroyed. */
        printf("   open failed: status %d, system says: %s\n", (int)status,
               one_line(mmap_get_last_system_error(h)));
        mmap_destroy_handle(h);
        return NULL;
    }
    return h;
}

/* The second process: opens the named memory by name alone and answers. */
static int run_reader(const char* map_name)
{
    mmap_handle* h = open_or_report(NULL, map_name, DEMO_MEMORY_SIZE,
                                    MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED, 0);
    if (h == NULL)
        return 1;
    char* memory = (char*)mmap_get_base_address(h);
    printf("   [second process] opened \"%s\" at %p and reads: \"%s\"\n", map_name,
           mmap_get_base_address(h), memory);
    /* Offset 1024 leaves the greeting at the start intact, and the first process looks for the
       answer at the same offset. */
    strcpy(memory + 1024, "hello back from the second process");
    mmap_destroy_handle(h);
    return 0;
}

int main(int argc, char** argv)
{
    /* This has to come before the file steps: the second process runs this same main and would
       otherwise remove and rewrite the files the first one is using. */
    if (argc == 3 && strcmp(argv[1], "--reader") == 0)
        return run_reader(argv[2]);

    const char* sample = "mm_map_demo_sample.txt";
    const char* created = "mm_map_demo_created.bin";
    const char* map_name = "mm_map_demo_memory";
    /* A file left by an earlier run would be opened instead of created in step 2. */
    remove(created);
    if (write_sample_file(sample, "Lines of a file, read through a view.\n") != 0) {
        printf("cannot write %s in the current directory\n", sample);
        return 1;
    }

    step("1. A file mapped read-only (MMAP_MODE_READ), size taken from the file");
    mmap_handle* reader = open_or_report(sample, NULL, 0, MMAP_MODE_READ, 0);
    if (reader == NULL)
        return 1;
    /* The sample is 38 bytes with no terminator, so the view's size is given as the precision to
       stop printf at its end. */
    printf("   %s: %u bytes at %p: %.*s", sample, (unsigned)mmap_get_size(reader),
           mmap_get_base_address(reader), (int)mmap_get_size(reader),
           (const char*)mmap_get_base_address(reader));

    step("2. A file created and written (MMAP_MODE_WRITE, size 4096)");
    mmap_handle* writer = open_or_report(created, NULL, DEMO_MEMORY_SIZE, MMAP_MODE_WRITE, 0);
    if (writer == NULL)
        return 1;
    strcpy((char*)mmap_get_base_address(writer), "written through a read-write view");
    printf("   %s: %u bytes at %p, wrote \"%s\"\n", created, (unsigned)mmap_get_size(writer),
           mmap_get_base_address(writer), (const char*)mmap_get_base_address(writer));
    mmap_destroy_handle(writer);

    step("3. A second read handle on the same file name joins the first one's view");
    /* The first handle has to be still open here, or there would be no view to join. */
    mmap_handle* joiner = open_or_report(sample, NULL, 0, MMAP_MODE_READ, 0);
    if (joiner == NULL)
        return 1;
    printf("   first handle's view at  %p\n   second handle's view at %p (%s)\n",
           mmap_get_base_address(reader), mmap_get_base_address(joiner),
           mmap_get_base_address(reader) == mmap_get_base_address(joiner) ? "the same view"
                                                                          : "NOT the same view");
    /* Destroyed before the joiner on purpose: the next read shows that the view outlives the
       handle that opened it first. */
    mmap_destroy_handle(reader);
    printf("   first handle destroyed; the second still reads: %.*s", (int)mmap_get_size(joiner),
           (const char*)mmap_get_base_address(joiner));
    mmap_destroy_handle(joiner);

    step("4. Named memory backed by the page file, shared with a second process");
    mmap_handle* memory = open_or_report(NULL, map_name, DEMO_MEMORY_SIZE,
                                         MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED,
                                         MMAP_OPEN_KEEP_MAPPING);
    if (memory == NULL)
        return 1;
    char* shared = (char*)mmap_get_base_address(memory);
    strcpy(shared, "hello from the first process");
    printf("   created \"%s\" (%u bytes) at %p and wrote \"%s\"; starting a second process\n",
           map_name, (unsigned)mmap_get_size(memory), (void*)shared, shared);
    fflush(stdout); /* before the second process writes to the same output */
    /* The memory handle stays open across this call, because the child finds the memory by name
       alone and its reply is read through this process's view afterwards. The result is 0 after a
       reply and 1 when the child could not open the memory. */
    int child = spawn_self_and_wait(argv[0], "--reader", map_name);
    printf("   second process ended with %d; at offset 1024 it left: \"%s\"\n", child,
           shared + 1024);
    mmap_destroy_handle(memory);

    step("5. A failure: read mode on a file that does not exist");
    /* The handle is made directly because open_or_report would destroy it on failure and return
       only NULL, while this step needs the status and the text. */
    mmap_handle* missing = mmap_create_handle();
    mmap_set_file_name(missing, "mm_map_demo_no_such_file.bin");
    int32_t status = mmap_open(missing);
    printf("   mmap_open returned %d (MMAP_ERR_OPEN_FILE is %d); the system says: %s\n",
           (int)status, MMAP_ERR_OPEN_FILE, one_line(mmap_get_last_system_error(missing)));
    mmap_destroy_handle(missing);

    step("6. Clean-up: every handle destroyed, the demo's files removed");
    /* Windows refuses to delete a file that still has a mapped view, so the handles go first. */
    remove(sample);
    remove(created);
    printf("   done\n");
    /* Success needs both the child's reply and the expected failure of step 5; a missing file that
       opened would count as an error. */
    return child == 0 && status == MMAP_ERR_OPEN_FILE ? 0 : 1;
}
