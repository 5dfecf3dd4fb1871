// A reference model of what the library and the kernel hold for a few
// handles of one process: files and their contents, the share claims of open
// file handles, mapping objects (named ones alive while a handle keeps its
// mapping handle), views and the registry. Each operation is applied to the
// model first; the model answers with the status and text the library must
// give, or with "unsupported" where the kernels this runs on are known to
// answer differently from each other, so that the caller picks another one.
#ifndef MM_MAP_TESTS_OPEN_MODEL_H
#define MM_MAP_TESTS_OPEN_MODEL_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace open_model {

constexpr int OPEN_MODEL_HANDLES = 4;
constexpr uint32_t OPEN_MODEL_PAGE = 4096;

using name = std::optional<std::string>;

// Where the kernels under test part ways, each turned into a restriction.
struct kernel_quirks {
    // Wine keeps a file's share claims while a mapping made through a closed
    // file handle lives; Windows and the layer end them at CloseHandle.
    bool claims_outlive_file_handle = false;
};

struct file_model {
    bool exists = false;
    std::shared_ptr<std::string> content = std::make_shared<std::string>();
};

struct section_model {
    int file = -1;                       // -1: page-file memory
    std::shared_ptr<std::string> memory; // page-file memory only
    uint32_t size = 0;
    bool writable = false; // PAGE_READWRITE
    std::string name;      // canonical; "" when unnamed
    int creator = -1;      // the file handle it was made through
};

struct view_model {
    int section = -1;
    bool writable = false;
    void* base = nullptr; // filled in from the real open
};

struct registration_model {
    int view = -1;
    uint32_t size = 0;
    int32_t count = 0;
};

enum class file_state { none, invalid, open };

struct handle_model {
    bool live = false;
    name file_name, map_name;
    uint32_t size = 0;
    uint32_t mode = 0x1;
    // The last text recorded: a system code's message, or the library's own
    // text naming the object's size and the size asked for, or the mode.
    bool has_text = false;
    uint32_t text_code = 0;
    bool text_names_sizes = false;
    bool text_names_mode = false;
    uint32_t text_held = 0, text_asked = 0;

    file_state file = file_state::none;
    int file_index = -1;
    bool file_writes = false;
    uint32_t file_share = 0;
    int file_id = -1;

    int mapping = -1; // section whose mapping handle is kept
    int view = -1;
    uint32_t extent = 0; // bytes of the view that are the object's
    name registration;
};

struct open_outcome {
    bool supported = true;
    int32_t status = 0;
    int new_view = -1; // a view the real open mapped: its base is to be recorded
};

class world {
public:
    world(std::map<std::string, int> file_of_path, int file_count, kernel_quirks quirks);

    // A file that exists before the first step.
    void put_file(int f, const std::string& content);
    void remove_file(int f) { files_[f] = file_model(); }
    void create(int h);
    void destroy(int h);
    void set_file_name(int h, const name& value) { handles_[h].file_name = value; }
    void set_map_name(int h, const name& value) { handles_[h].map_name = value; }
    void set_size(int h, uint32_t value) { handles_[h].size = value; }
    void set_mode(int h, uint32_t value) { handles_[h].mode = value; }
    // Applies the open when supported; leaves the world as it was otherwise.
    open_outcome open(int h, uint32_t flags);

    const handle_model& handle(int h) const { return handles_[h]; }
    const std::map<std::string, registration_model>& registry() const { return registry_; }
    const file_model& file(int f) const { return files_[f]; }
    view_model& view(int v) { return views_.at(v); }
    // The bytes a handle's view shows, at least its extent long.
    std::string& memory_of(int h);
    bool name_alive(const std::string& canonical) const;
    bool all_destroyed() const;

    // "Local\X" and "X" are one object; "" when the name is no name at all,
    // nullopt with *code when the kernel refuses it.
    static std::optional<std::string> canonical_name(const std::string& map_name, uint32_t* code);
    static std::string derived_map_name(const std::string& file_name);

private:
    struct section_result {
        int section = -1;
        uint32_t code = 0;
        bool supported = true;
    };

    bool apply_open(handle_model& h, uint32_t flags, open_outcome* outcome);
    bool join_registered_view(handle_model& h);
    bool open_file(handle_model& h, open_outcome* outcome);
    section_result create_section(handle_model& h, bool writable, bool named);
    int find_named_section(const std::string& canonical) const;
    bool file_has_orphan_mapping(int f) const;
    bool claims_allow(int f, bool writes, uint32_t share) const;
    void close_handles(handle_model& h);
    void record_code(handle_model& h, uint32_t code);
    void collect_garbage();

    std::map<std::string, int> file_of_path_;
    kernel_quirks quirks_;
    std::vector<file_model> files_;
    std::map<int, section_model> sections_;
    std::map<int, view_model> views_;
    std::map<std::string, registration_model> registry_;
    std::array<handle_model, OPEN_MODEL_HANDLES> handles_;
    int next_id_ = 0;
};

} // namespace open_model

#endif
