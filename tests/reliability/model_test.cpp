// Random sequences of creates, setters, opens and destructions over a few
// handles, files and map names, each checked against the reference model:
// statuses and texts, fields, views and their contents, the registry's
// counts, which names live, and after the last destruction nothing left.
// MM_MAP_TEST_SEED and MM_MAP_TEST_STEPS replay a run.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <stdexcept>

#include <windows.h>

#include "kernel_answers.h"
#include "leak_check.h"
#include "mem_map_capi.h"
#include "mmap_handle.h"
#include "open_model.h"
#include "temp_dir.h"
#include "view_registry.h"

using open_model::name;
using open_model::OPEN_MODEL_HANDLES;

namespace {

constexpr int MODEL_FILES = 3;
constexpr int MODEL_CREATED_FILE = 2; // missing until a handle creates it
// Number of latest steps that a failure message lists.
constexpr size_t MODEL_HISTORY = 24;

// A step costs about three times as much under a sanitizer; the run stays
// near the native one's 20 seconds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned long MODEL_NATIVE_STEPS = 30000;
#else
// Counts only steps the model accepts; refused ones are drawn again without being counted.
constexpr unsigned long MODEL_NATIVE_STEPS = 100000;
#endif
constexpr unsigned long MODEL_WINE_STEPS = 10000;

// Wine's ntdll exports wine_get_version and the one of Windows does not, so the presence of the
// export tells them apart.
bool running_under_wine()
{
#if defined(_WIN32)
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
#else
    return false;
#endif
}

// An unset or empty variable gives the fallback. Base 0 lets strtoull read decimal, 0x and octal
// forms; text that is no number gives 0, which as a step count runs no steps.
unsigned long long env_number(const char* variable, unsigned long long fallback)
{
    const char* text = std::getenv(variable);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// Keeps a null name apart from an empty one in messages: null against "".
std::string show(const name& value)
{
    return value ? "\"" + *value + "\"" : "null";
}

enum class op_kind { create, destroy, set_file_name, set_map_name, set_size, set_mode, open };

// text has a meaning only for the two name setters, number only for size, mode and open. The other
// kinds carry nullopt and 0.
struct step_op {
    op_kind kind;
    int handle;
    name text;
    uint32_t number;
};

std::string describe(const step_op& op)
{
    std::string h = "h" + std::to_string(op.handle);
    // The longest content is "0x" with eight hex digits and the terminator, 11 bytes.
    char number[16];
    std::snprintf(number, sizeof number, "0x%x", op.number);
    switch (op.kind) {
    case op_kind::create:
        return "create " + h;
    case op_kind::destroy:
        return "destroy " + h;
    case op_kind::set_file_name:
        return "file name " + h + " " + show(op.text);
    case op_kind::set_map_name:
        return "map name " + h + " " + show(op.text);
    case op_kind::set_size:
        return "size " + h + " " + std::to_string(op.number);
    case op_kind::set_mode:
        return "mode " + h + " " + number;
    case op_kind::open:
        return "open " + h + " flags " + number;
    }
    return "?";
}

// Runs the library and the model side by side. next_op draws a step that fits the model's state,
// run applies it to the model and then to the real handle, and check_step compares handles,
// registry and names. handles[i] and the model's handle i must stay in step: both are live or
// neither is. The checks are not passive, since check_view writes random bytes through writable
// views and into the model's memory, and check_step may delete a file.
class model_test : public test_support::leak_checked_test {
protected:
    void SetUp() override
    {
        under_wine = running_under_wine();
        stem = "mm_model_" + std::to_string(std::random_device{}()) + "_n";
        // Differs from stem only in case, so the model and the kernel have to agree on whether the
        // two are one name.
        std::string upper = stem;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Covers null, empty, plain, both known prefixes, a change of case and an unknown prefix.
        map_names = {std::nullopt,      "",    stem,          "Local\\" + stem,
                     "Global\\" + stem, upper, "Foo\\" + stem};
        // Two spellings lead to one file: "f0" in the directory and "./f0" below it both map to
        // index 0. They are different strings all the same, and the registry is later looked up by
        // each string.
        std::map<std::string, int> file_of_path;
        for (int f = 0; f < MODEL_FILES; ++f) {
            std::string leaf = "f" + std::to_string(f);
            std::string spellings[] = {dir.path(leaf),
                                       dir.root() + test_support::TEST_SUPPORT_PATH_SEPARATOR +
                                           "." + test_support::TEST_SUPPORT_PATH_SEPARATOR + leaf};
            for (const std::string& path : spellings) {
                file_of_path[path] = f;
                file_names.push_back(path);
                probed_names.push_back(open_model::world::derived_map_name(path));
            }
        }
        // Lets a handle ask explicitly for the name that another handle derives from a file path,
        // so the two kinds of name can collide.
        map_names.push_back(probed_names.front());
        // These give opens that cannot reach a file: a path below a directory that does not exist,
        // an empty name, and no name at all.
        file_names.push_back(dir.path("missing") + test_support::TEST_SUPPORT_PATH_SEPARATOR + "f");
        file_names.push_back("");
        file_names.push_back(std::nullopt);
        // check_names dereferences the canonical form of each entry, so a name without one must
        // not be added here.
        probed_names.insert(probed_names.end(), {stem, "Global\\" + stem, upper});

        open_model::kernel_quirks quirks;
        quirks.claims_outlive_file_handle = under_wine;
        world = std::make_unique<open_model::world>(file_of_path, MODEL_FILES, quirks);
        // The first file fills two pages of 4096 bytes exactly, the second ends inside its second
        // page. The third is not written, so the model starts without it as well.
        std::string contents[] = {pattern(8192, 'a'), pattern(5000, 'k')};
        for (int f = 0; f < 2; ++f) {
            dir.write_file("f" + std::to_string(f), contents[f]);
            world->put_file(f, contents[f]);
        }
        paths = {dir.path("f0"), dir.path("f1"), dir.path("f2")};

        // The order counts: the warm-up creates the lasting namespace handles, and only then do
        // the leak check and the baseline start. Otherwise check_quiescent would report those
        // handles as leaks.
        warm_up();
        test_support::leak_checked_test::SetUp();
        baseline = test_support::resource_snapshot::take();
    }

    void TearDown() override
    {
        // After a failure some handles may still be live. They go before the base class's
        // TearDown, so that one failed step does not also show up as a leak.
        for (mmap_handle*& h : handles) {
            delete h;
            h = nullptr;
        }
        test_support::leak_checked_test::TearDown();
    }

    static std::string pattern(size_t size, char first)
    {
        std::string text(size, '\0');
        // The period of 23 does not divide the page size, so a view that starts at the wrong page
        // is noticed: 4096 % 23 is 2, and a pattern from 'a' has 'c' at offset 4096.
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>(first + i % 23);
        return text;
    }

    // The kernel and the layer keep a handle on each namespace from its first
    // named object on; that is no leak of the sequence.
    void warm_up()
    {
        for (const std::string& n : {stem + "_warm_up", "Global\\" + stem + "_warm_up"})
            kernel_answers::name_alive(n);
        // A shared open without a map name goes through the name derived from the file. The handle
        // is a local, so its destructor releases everything before the baseline is taken.
        mmap_handle h;
        h.set_file_name(paths[0].c_str());
        h.set_mode(MMAP_MODE_READ | MMAP_MODE_SHARED);
        ASSERT_EQ(h.open(0), MMAP_OK);
    }

    // Returns 0 to n - 1; n must not be 0, or n - 1 wraps to the largest value. Steps, written
    // bytes and file removal all draw from the one generator, so an added or dropped call changes
    // what a seed replays from there on.
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    // The list must not be empty. The reference points into it.
    template <typename T> const T& pick_from(const std::vector<T>& choices)
    {
        return choices[pick(static_cast<uint32_t>(choices.size()))];
    }

    step_op next_op()
    {
        std::vector<int> live, free;
        // The model, not the handles array, decides which slots can be created and which can be
        // used.
        for (int i = 0; i < OPEN_MODEL_HANDLES; ++i)
            (world->handle(i).live ? live : free).push_back(i);
        // With both lists filled, 0 to 7 creates, 8 to 12 destroys, 13 to 26 sets a file name, 27
        // to 36 a map name, 37 to 46 a size, 47 to 59 a mode, and 60 to 99 opens. With no free
        // slot, 0 to 7 falls through to destroy. With no live handle a create is forced, and then
        // every slot is free.
        uint32_t roll = pick(100);
        if (live.empty() || (roll < 8 && !free.empty()))
            return {op_kind::create, pick_from(free), std::nullopt, 0};
        int h = pick_from(live);
        if (roll < 13)
            return {op_kind::destroy, h, std::nullopt, 0};
        if (roll < 27)
            return {op_kind::set_file_name, h, pick_from(file_names), 0};
        if (roll < 37)
            return {op_kind::set_map_name, h, pick_from(map_names), 0};
        if (roll < 47)
            return {op_kind::set_size, h, std::nullopt, pick_from(sizes)};
        if (roll < 60) {
            // Every combination, the ones that can map more often.
            uint32_t mode = pick(4) == 0 ? pick(2) * MMAP_MODE_READ | pick(2) * MMAP_MODE_WRITE |
                                               pick(2) * MMAP_MODE_SHARED
                                         : pick_from(mapping_modes);
            // About one mode in eight also carries a bit outside READ, WRITE and SHARED, which
            // must be stored but must not change the open.
            if (pick(8) == 0)
                mode |= pick_from(undefined_mode_bits);
            return {op_kind::set_mode, h, std::nullopt, mode};
        }
        // Repeated entries in open_flags act as weights: 0 and 1 have three of ten places each.
        return {op_kind::open, h, std::nullopt, pick_from(open_flags)};
    }

    // Applies the step to the model, then to the library; false when the
    // model refused it.
    bool run(const step_op& op)
    {
        // A reference to the slot, so that create and destroy update the array itself.
        mmap_handle*& h = handles[op.handle];
        const char* text = op.text ? op.text->c_str() : nullptr;
        switch (op.kind) {
        case op_kind::create:
            world->create(op.handle);
            h = new mmap_handle();
            return true;
        case op_kind::destroy:
            world->destroy(op.handle);
            delete h;
            h = nullptr;
            return true;
        case op_kind::set_file_name:
            world->set_file_name(op.handle, op.text);
            h->set_file_name(text);
            return true;
        case op_kind::set_map_name:
            world->set_map_name(op.handle, op.text);
            h->set_map_name(text);
            return true;
        case op_kind::set_size:
            world->set_size(op.handle, op.number);
            // The setter has to return the value it was given, even one that a later open will
            // reject.
            EXPECT_EQ(h->set_size(op.number), op.number);
            return true;
        case op_kind::set_mode:
            world->set_mode(op.handle, op.number);
            EXPECT_EQ(h->set_mode(op.number), op.number);
            return true;
        case op_kind::open: {
            // The model goes first because it may not cover a combination. In that case the
            // library is not called, and the caller draws another step.
            open_model::open_outcome expected = world->open(op.handle, op.number);
            if (!expected.supported)
                return false;
            int32_t status = h->open(op.number);
            const open_model::handle_model& m = world->handle(op.handle);
            // Builds the key for the final statistics: the bare status for success or a missing
            // text, otherwise the status with "/size", "/mode" or the system code after it.
            outcomes[std::to_string(status) + (status == 0 || !m.has_text ? ""
                                               : m.text_names_sizes       ? "/size"
                                               : m.text_names_mode
                                                   ? "/mode"
                                                   : "/" + std::to_string(m.text_code))] += 1;
            EXPECT_EQ(status, expected.status);
            // The model cannot predict an address, so it takes over the real one when a view is
            // new. Opens that reuse a view leave it alone, and check_view then holds them to the
            // address stored earlier.
            if (expected.new_view >= 0)
                world->view(expected.new_view).base = h->base_address();
            return true;
        }
        }
        return false;
    }

    void check_name(const char* real, const name& expected, const char* what)
    {
        if (!expected)
            EXPECT_EQ(real, nullptr) << what;
        else if (real == nullptr)
            ADD_FAILURE() << what << " is null, not " << show(expected);
        else
            EXPECT_EQ(std::string(real), *expected) << what;
    }

    // Three kinds of text are told apart: one that names sizes, one about the mode, and the
    // system's text for a code. Only the last has to match in full.
    void check_text(const mmap_handle* real, const open_model::handle_model& m)
    {
        const char* text = real->last_system_error();
        if (!m.has_text) {
            EXPECT_EQ(text, nullptr) << "text " << text;
            return;
        }
        ASSERT_NE(text, nullptr) << "no text recorded";
        if (m.text_names_sizes) {
            // Both sizes must appear in decimal, for example 4096 and 8192 when that much is held
            // and asked for. The wording around them is not checked.
            EXPECT_NE(std::strstr(text, std::to_string(m.text_held).c_str()), nullptr) << text;
            EXPECT_NE(std::strstr(text, std::to_string(m.text_asked).c_str()), nullptr) << text;
        } else if (m.text_names_mode) {
            EXPECT_NE(std::strstr(text, "The mode has neither MMAP_MODE_READ nor MMAP_MODE_WRITE"),
                      nullptr)
                << text;
        } else {
            EXPECT_EQ(std::string(text), kernel_answers::system_text(m.text_code))
                << "code " << m.text_code;
        }
    }

    void check_view(int i, const open_model::handle_model& m)
    {
        char* base = static_cast<char*>(handles[i]->base_address());
        if (m.view < 0) {
            EXPECT_EQ(base, nullptr);
            return;
        }
        open_model::view_model& view = world->view(m.view);
        // Handles that share a view in the model must return the very same address, not just equal
        // contents.
        ASSERT_EQ(static_cast<void*>(base), view.base);
        MEMORY_BASIC_INFORMATION info;
        ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
        // Asks the kernel for the real page protection, so a view that is writable against the
        // model's expectation is found without writing to it.
        EXPECT_EQ(info.Protect, static_cast<DWORD>(view.writable ? PAGE_READWRITE : PAGE_READONLY));
        // A reference into the model, so the bytes written below are also expected from other
        // handles over the same memory.
        std::string& memory = world->memory_of(i);
        // Has to come before memcmp, which would otherwise read past the end of the model's
        // string.
        ASSERT_GE(memory.size(), m.extent);
        ASSERT_EQ(std::memcmp(base, memory.data(), m.extent), 0) << "view contents of h" << i;
        if (!view.writable || m.extent == 0)
            return;
        // Stays inside the view: with an extent of 100 and an offset of 95, min(16, 5) gives a
        // length of 1 to 5, so the last byte written is at most 99. The return above keeps pick
        // from being called with 0.
        uint32_t offset = pick(m.extent);
        uint32_t length = 1 + pick(std::min<uint32_t>(16, m.extent - offset));
        for (uint32_t k = 0; k < length; ++k) {
            char byte = static_cast<char>(pick(256));
            // Each byte goes to the view and to the model. Later steps compare both again through
            // every live handle, and check_quiescent compares them with the files.
            base[offset + k] = byte;
            memory[offset + k] = byte;
        }
        EXPECT_EQ(std::memcmp(base + offset, memory.data() + offset, length), 0);
    }

    void check_handle(int i)
    {
        const open_model::handle_model& m = world->handle(i);
        // Stops here on a mismatch, since the lines below would use a null pointer or a handle the
        // model does not know.
        ASSERT_EQ(handles[i] != nullptr, m.live);
        if (!m.live)
            return;
        const mmap_handle* real = handles[i];
        check_name(real->file_name(), m.file_name, "file name");
        check_name(real->map_name(), m.map_name, "map name");
        EXPECT_EQ(real->size(), m.size);
        EXPECT_EQ(real->mode(), m.mode);
        check_text(real, m);
        EXPECT_EQ(real->mapping_handle() != NULL, m.mapping >= 0) << "kept mapping handle";
        HANDLE file = real->file_handle();
        // Null and INVALID_HANDLE_VALUE are two separate states and must not be swapped, so each
        // is compared exactly.
        switch (m.file) {
        case open_model::file_state::none:
            EXPECT_EQ(file, nullptr);
            break;
        case open_model::file_state::invalid:
            EXPECT_EQ(file, INVALID_HANDLE_VALUE);
            break;
        case open_model::file_state::open:
            EXPECT_TRUE(file != nullptr && file != INVALID_HANDLE_VALUE);
            break;
        }
        check_view(i, m);
    }

    void check_registry()
    {
        const auto& expected = world->registry();
        // The table must exist exactly while it has entries: the last release has to free it and
        // reset the pointer.
        EXPECT_EQ(g_view_table == nullptr, expected.empty());
        for (const name& key : file_names) {
            if (!key)
                continue;
            // Looks up every spelling, including those the model does not expect, so an entry that
            // outlived its last user is found as well as one that is missing.
            view_entry* entry = view_registry_find(key->c_str());
            auto model = expected.find(*key);
            if (model == expected.end()) {
                EXPECT_EQ(entry, nullptr) << "entry for " << *key;
                continue;
            }
            ASSERT_NE(entry, nullptr) << "no entry for " << *key;
            EXPECT_EQ(entry->ref_count, model->second.count) << *key;
            EXPECT_EQ(entry->size, model->second.size) << *key;
            EXPECT_EQ(entry->base_address, world->view(model->second.view).base) << *key;
        }
    }

    void check_names()
    {
        for (const std::string& n : probed_names) {
            uint32_t code = 0;
            // The probe uses the name as spelled, while the model is asked by canonical form,
            // which lets different spellings of one name meet.
            std::string canonical = *open_model::world::canonical_name(n, &code);
            EXPECT_EQ(kernel_answers::name_alive(n), world->name_alive(canonical)) << "name " << n;
        }
    }

    // With every handle gone: nothing left mapped or open, and the files
    // hold what was written through the views.
    void check_quiescent()
    {
        EXPECT_EQ(test_support::leaks_since(baseline), "");
        for (int f = 0; f < MODEL_FILES; ++f) {
            const open_model::file_model& file = world->file(f);
            std::string contents;
            bool exists = true;
            // read_file throws for a file it cannot read, which is taken as missing. That is a
            // valid state for the file that only a handle creates, so the model decides whether it
            // is right.
            try {
                contents = test_support::read_file(paths[f]);
            } catch (const std::runtime_error&) {
                exists = false;
            }
            EXPECT_EQ(exists, file.exists) << paths[f];
            if (exists && file.exists) {
                // A plain comparison, so a mismatch prints the path and not thousands of bytes.
                EXPECT_TRUE(contents == *file.content) << "contents of " << paths[f];
            }
        }
    }

    void check_step(const step_op& op)
    {
        // Looks at all handles, not just the one the step used, because a step may disturb a view
        // or registry entry that others share.
        for (int i = 0; i < OPEN_MODEL_HANDLES; ++i)
            check_handle(i);
        check_registry();
        if (op.kind == op_kind::open || op.kind == op_kind::destroy)
            check_names();
        if (world->all_destroyed()) {
            check_quiescent();
            // Once written, the file that starts missing would stay; no
            // handle holds it now, so it can go again.
            if (pick(2) == 0) {
                // The file goes from disk and model together, or the next check would differ. It
                // may not exist at this point; remove then fails and the result is ignored.
                std::remove(paths[MODEL_CREATED_FILE].c_str());
                world->remove_file(MODEL_CREATED_FILE);
            }
        }
    }

    test_support::temp_dir dir;
    bool under_wine = false;
    std::string stem;
    std::vector<name> file_names;
    std::vector<name> map_names;
    std::vector<std::string> probed_names;
    std::vector<std::string> paths;
    // Chosen around the files of 8192 and 5000 bytes: 0, smaller, equal and larger sizes, with and
    // without whole pages.
    const std::vector<uint32_t> sizes = {0, 100, 4096, 5000, 8192, 12288};
    const std::vector<uint32_t> mapping_modes = {MMAP_MODE_READ,
                                                 MMAP_MODE_READ | MMAP_MODE_WRITE,
                                                 MMAP_MODE_READ | MMAP_MODE_SHARED,
                                                 MMAP_MODE_WRITE | MMAP_MODE_SHARED,
                                                 MMAP_MODE_READ | MMAP_MODE_WRITE |
                                                     MMAP_MODE_SHARED,
                                                 MMAP_MODE_WRITE};
    const std::vector<uint32_t> undefined_mode_bits = {0x4, 0x80, 0x200, 0x80000000u};
    const std::vector<uint32_t> open_flags = {0, 0, 0, 1, 1, 1, 0x2, 0x3, 0xFFFFFFFEu, 0xFFFFFFFFu};
    std::unique_ptr<open_model::world> world;
    // Owns the real handles; a null slot is one the model regards as not live.
    std::array<mmap_handle*, OPEN_MODEL_HANDLES> handles{};
    std::mt19937_64 random;
    std::map<std::string, unsigned long> outcomes; // status/code of the text

    test_support::resource_snapshot baseline;
};

constexpr unsigned long long MODEL_DEFAULT_SEED = 20261222;

TEST_F(model_test, random_sequences_match_the_model)
{
    // A fixed default keeps a CI run repeatable; any other seed is one
    // variable away.
    unsigned long long seed = env_number("MM_MAP_TEST_SEED", MODEL_DEFAULT_SEED);
    // under_wine is set in SetUp, which has run by now.
    unsigned long long steps = env_number("MM_MAP_TEST_STEPS",
                                          under_wine ? MODEL_WINE_STEPS : MODEL_NATIVE_STEPS);
    std::printf("model: seed %llu, %llu steps (replay: MM_MAP_TEST_SEED=%llu)\n", seed, steps,
                seed);
    // Flushed so that the seed is visible even if a later step crashes the process.
    std::fflush(stdout);
    random.seed(seed);

    std::deque<std::string> history;
    unsigned long refused = 0;
    // Ends at the first step that fails, since model and library may have parted there and later
    // differences would say little.
    for (unsigned long long step = 0; step < steps && !HasFailure(); ++step) {
        step_op op = next_op();
        // Only an open can be refused, so the loop ends as soon as another kind of step or a
        // supported open is drawn. Refused steps stay out of the history.
        while (!run(op)) {
            ++refused;
            op = next_op();
        }
        history.push_back(describe(op));
        if (history.size() > MODEL_HISTORY)
            history.pop_front();
        check_step(op);
        if (HasFailure()) {
            std::string trail;
            for (const std::string& line : history)
                trail += "  " + line + "\n";
            // step counts from 0, so a failure at step 41 needs MM_MAP_TEST_STEPS=42 to be reached
            // again.
            ADD_FAILURE() << "at step " << step << " of seed " << seed
                          << " (replay: MM_MAP_TEST_SEED=" << seed
                          << " MM_MAP_TEST_STEPS=" << step + 1 << "); last steps:\n"
                          << trail;
        }
    }
    // Destroys what is still live in model and library alike, so that the last check sees a state
    // without handles. After a failure this is left to TearDown.
    for (int i = 0; i < OPEN_MODEL_HANDLES && !HasFailure(); ++i) {
        if (world->handle(i).live) {
            world->destroy(i);
            delete handles[i];
            handles[i] = nullptr;
        }
    }
    if (!HasFailure())
        check_quiescent();

    // Shows which outcomes the run reached and how often, so a status that no step produced can be
    // noticed.
    std::string counts;
    for (const auto& [outcome, count] : outcomes)
        counts += " " + outcome + ":" + std::to_string(count);
    std::printf("model: opens by status/code%s; %lu steps refused as unsupported\n", counts.c_str(),
                refused);
}

} // namespace
