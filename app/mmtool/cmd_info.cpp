// mmtool info FILE [--size N] | mmtool info --name NAME --size N
#include <cstdio>

#include "commands.h"
#include "named_listing.h"
#include "numbers.h"
#include "tool_handle.h"
#include "text_output.h"
#include "usage.h"

// Opens a file or a named object twice with the same request and prints what the first handle
// holds and whether the second got the same base address. parse_info_args fills an info_target,
// whose null fields mean "not given", and mmtool_info turns it into one open_request used for both
// opens. The fields point into the strings of args, so args must outlive the target.
struct info_target {
    const char* file_name = nullptr;
    const char* map_name = nullptr;
    const char* size_text = nullptr;
};

static int parse_info_args(const tool_args& args, info_target* target)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--name" || word == "--size") {
            if (i + 1 == args.size())
                return usage_error("%s needs a value", word.c_str());
            // A reference to the chosen field, so one null test catches a repeated option and one
            // assignment stores its value.
            const char*& field = word == "--name" ? target->map_name : target->size_text;
            if (field != nullptr)
                return usage_error("%s given twice", word.c_str());
            // The next word is taken whatever it looks like: in "--size --name", "--name" becomes
            // the size text and is refused only when it is parsed.
            field = args[++i].c_str();
        } else if (target->file_name == nullptr && word.rfind("--", 0) != 0) {
            target->file_name = word.c_str();
        } else {
            return usage_error("info: unexpected \"%s\"", word.c_str());
        }
    }
    // The two null tests are equal when both FILE and --name were given and when neither was, so
    // this one comparison refuses both cases.
    if ((target->file_name == nullptr) == (target->map_name == nullptr))
        return usage_error("info takes either FILE or --name NAME");
    if (target->map_name != nullptr && target->size_text == nullptr)
        return usage_error("info --name needs --size N");
    if (target->map_name != nullptr && *target->map_name == '\0')
        return usage_error("NAME must not be empty");
    return MMTOOL_EXIT_OK;
}

int mmtool_info(const tool_args& args)
{
    info_target target;
    int usage = parse_info_args(args, &target);
    if (usage != MMTOOL_EXIT_OK)
        return usage;
    // Stays 0 for a FILE without --size; the library's open then takes the size from the file
    // itself.
    uint32_t size = 0;
    if (target.size_text != nullptr && !parse_size_arg(target.size_text, "--size", &size))
        return MMTOOL_EXIT_USAGE;

    // Shared mode, so that a file's view is shown with the map name the
    // library derives for it.
    uint32_t mode = target.file_name != nullptr
                        ? MMAP_MODE_READ | MMAP_MODE_SHARED
                        : MMAP_MODE_READ | MMAP_MODE_WRITE | MMAP_MODE_SHARED;
    open_request request{target.file_name, target.map_name, size, mode, 0};
    owned_handle first = open_or_report(request);
    if (first == nullptr)
        return MMTOOL_EXIT_FAILURE;
    const char* map_name = mmap_get_map_name(first.get());
    void* base = mmap_get_base_address(first.get());
    std::printf("%-14s %s\n", target.file_name ? "file:" : "name:",
                target.file_name ? target.file_name : target.map_name);
    std::printf("%-14s %lu\n", "size:", static_cast<unsigned long>(mmap_get_size(first.get())));
    // The view is whole pages; the object may know the size it was made with.
    uint64_t made_size;
    // made_size has no initial value and is read only after named_object_size has returned true.
    if (target.map_name != nullptr && named_object_size(target.map_name, &made_size))
        std::printf("%-14s %llu\n", "object size:", static_cast<unsigned long long>(made_size));
    std::printf("%-14s %s\n", "base address:", address_text(base).c_str());
    std::printf("%-14s 0x%lx (%s)\n", "mode:", static_cast<unsigned long>(mode),
                mode_text(mode).c_str());
    std::printf("%-14s %s\n", "map name:", map_name ? map_name : "(none)");

    // The first handle must still be open here: its registration is what a second open of the same
    // file joins. Memory without a file name is never registered, so with --name the second handle
    // maps a view of its own.
    owned_handle second = open_or_report(request);
    if (second == nullptr)
        return MMTOOL_EXIT_FAILURE;
    void* second_base = mmap_get_base_address(second.get());
    std::printf("%-14s %s (%s)\n", "second handle:", address_text(second_base).c_str(),
                second_base == base ? "same base: it joins the first handle's view"
                                    : "another base: a view of its own");
    return output_finished(MMTOOL_EXIT_OK);
}
