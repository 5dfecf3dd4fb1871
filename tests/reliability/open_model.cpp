/*
 * Predicts what an open must return by applying it to an in-memory picture of files, mapping
 * objects, views and a registry of views keyed by file name. An open runs on a copy of the world,
 * passing through a possible join of a registered view, then the file, the mapping object and the
 * view; the copy replaces the original only if the outcome is supported. Objects refer to one
 * another by integer ids, with -1 for none. Destroying a handle or committing an open ends in a
 * garbage collection that drops views and objects nothing holds any more.
 */
#include "open_model.h"

#include <algorithm>
#include <set>

#include "mem_map_capi.h"
#include "share_rule.h"

namespace open_model {

namespace {

constexpr uint32_t CODE_FILE_NOT_FOUND = 2;
constexpr uint32_t CODE_PATH_NOT_FOUND = 3;
constexpr uint32_t CODE_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t CODE_SHARING_VIOLATION = 32;
constexpr uint32_t CODE_INVALID_PARAMETER = 87;
constexpr uint32_t CODE_FILE_INVALID = 1006;

constexpr uint32_t SHARE_READ = 0x1;
constexpr uint32_t SHARE_WRITE = 0x2;

uint32_t page_round(uint32_t size)
{
    // Rounds up to whole pages: 1 and 4096 both give 4096, 4097 gives 8192, and 0 stays 0.
    return (size + OPEN_MODEL_PAGE - 1) / OPEN_MODEL_PAGE * OPEN_MODEL_PAGE;
}

} // namespace

world::world(std::map<std::string, int> file_of_path, int file_count, kernel_quirks quirks)
    : file_of_path_(std::move(file_of_path)), quirks_(quirks), files_(file_count)
{
}

void world::put_file(int f, const std::string& content)
{
    files_[f].exists = true;
    files_[f].content = std::make_shared<std::string>(content);
}

void world::create(int h)
{
    handles_[h] = handle_model();
    handles_[h].live = true;
}

void world::destroy(int h)
{
    handle_model& handle = handles_[h];
    // Only a handle counted in the registry carries a registration, so the entry is there to be
    // found. The last one out removes it, which lets the view go too.
    if (handle.registration) {
        auto entry = registry_.find(*handle.registration);
        if (--entry->second.count == 0)
            registry_.erase(entry);
    }
    // The reset must come before the collection, or the handle's own view and mapping would still
    // count as held.
    handle = handle_model();
    collect_garbage();
}

open_outcome world::open(int h, uint32_t flags)
{
    // Trials run on a copy; contents are shared, and no step before the
    // last point of refusal writes one.
    world trial = *this;
    open_outcome outcome;
    // The handle passed in is the trial's own, so changes to it vanish with the trial when the
    // open is unsupported.
    outcome.supported = trial.apply_open(trial.handles_[h], flags, &outcome);
    if (outcome.supported) {
        trial.collect_garbage();
        *this = std::move(trial);
    }
    return outcome;
}

bool world::all_destroyed() const
{
    return std::none_of(handles_.begin(), handles_.end(),
                        [](const handle_model& h) { return h.live; });
}

std::string& world::memory_of(int h)
{
    // Needs a handle with a view, since at() throws for -1. File contents are looked up at each
    // call, so a view made before the file grew shows the grown contents as well.
    const section_model& section = sections_.at(views_.at(handles_[h].view).section);
    return section.file >= 0 ? *files_[section.file].content : *section.memory;
}

std::optional<std::string> world::canonical_name(const std::string& map_name, uint32_t* code)
{
    const std::string local = "Local\\";
    const std::string global = "Global\\";
    // "Local\X" becomes "X", while "Global\X" keeps its prefix and so stays a different object
    // from "X". With neither prefix, a backslash as in "a\b" is refused.
    if (map_name.compare(0, local.size(), local) == 0)
        return map_name.substr(local.size());
    if (map_name.compare(0, global.size(), global) == 0)
        return map_name;
    if (map_name.find('\\') != std::string::npos) {
        *code = CODE_PATH_NOT_FOUND;
        return std::nullopt;
    }
    return map_name;
}

std::string world::derived_map_name(const std::string& file_name)
{
    std::string derived = file_name;
    // A backslash left in place would make canonical_name refuse the name: "C:\a\b.bin" becomes
    // "C:_a_b.bin".
    std::replace(derived.begin(), derived.end(), '\\', '_');
    return derived;
}

bool world::name_alive(const std::string& canonical) const
{
    return find_named_section(canonical) >= 0;
}

// A name lives while some handle keeps a mapping handle to its object.
int world::find_named_section(const std::string& canonical) const
{
    for (const handle_model& h : handles_) {
        // An object kept only by a view is passed over, so a later create under the same name
        // makes a new object.
        if (h.live && h.mapping >= 0 && sections_.at(h.mapping).name == canonical)
            return h.mapping;
    }
    return -1;
}

bool world::file_has_orphan_mapping(int f) const
{
    // Ids are never reused, so an object stays an orphan even after its file is opened again
    // through the same handle slot.
    std::set<int> open_ids;
    for (const handle_model& h : handles_)
        if (h.live && h.file == file_state::open)
            open_ids.insert(h.file_id);
    for (const auto& [id, section] : sections_)
        if (section.file == f && open_ids.count(section.creator) == 0)
            return true;
    return false;
}

bool world::claims_allow(int f, bool writes, uint32_t share) const
{
    // The handle being opened can't conflict with itself, because apply_open closes its earlier
    // file before coming here.
    for (const handle_model& h : handles_) {
        if (h.live && h.file == file_state::open && h.file_index == f &&
            !test_support::opens_coexist({true, h.file_writes, h.file_share},
                                         {true, writes, share}))
            return false;
    }
    return true;
}

void world::close_handles(handle_model& h)
{
    // The view and the recorded text are left alone. The old write and share values may stay, as
    // they are read only while the file state is open.
    h.mapping = -1;
    h.file = file_state::none;
    h.file_index = -1;
    h.file_id = -1;
}

void world::record_code(handle_model& h, uint32_t code)
{
    h.has_text = true;
    h.text_code = code;
    h.text_names_sizes = false;
    h.text_names_mode = false;
}

// Returns false only when the outcome is unsupported. A failure the library must report returns
// true with its status set.
bool world::apply_open(handle_model& h, uint32_t flags, open_outcome* outcome)
{
    if (h.view >= 0)
        return true;
    // A failed open can leave its file or mapping handle behind, still claiming the file or
    // keeping a name alive. The next attempt starts by letting go of them.
    close_handles(h);

    if (h.file_name && (h.mode & MMAP_MODE_READ) && join_registered_view(h))
        return true;

    if (h.file_name) {
        if (!open_file(h, outcome))
            return false;
        if (outcome->status != MMAP_OK)
            return true;
    } else if ((h.mode & MMAP_MODE_SHARED) && (!h.map_name || h.map_name->empty())) {
        outcome->status = MMAP_ERR_NO_NAME;
        return true;
    }

    // A file name is certain here, since the branch above returned for a shared open with neither
    // name. The derived name stays in the handle for later opens.
    if ((h.mode & MMAP_MODE_SHARED) && !h.map_name)
        h.map_name = derived_map_name(*h.file_name);

    bool writable = (h.mode & MMAP_MODE_WRITE) != 0;
    section_result result = create_section(h, writable, true);
    // The retry without a name: this process never runs on the systems that
    // forbid it, and page-file memory never gets it.
    if (result.supported && result.section < 0 && h.file_name)
        result = create_section(h, writable, false);
    if (!result.supported)
        return false;
    if (result.section < 0) {
        record_code(h, result.code);
        // Protection 0 can come of nothing but the mode, and the library
        // says so in its own words.
        h.text_names_mode = !writable && !(h.mode & MMAP_MODE_READ);
        outcome->status = MMAP_ERR_CREATE_MAPPING;
        return true;
    }

    const section_model& section = sections_.at(result.section);
    // Kept before the size check, so an open that fails there still holds the object and its name.
    if (flags & MMAP_OPEN_KEEP_MAPPING)
        h.mapping = result.section;
    uint32_t region = page_round(section.size);
    // The limit is the object's size in whole pages: a 100-byte object admits a request for 4096
    // bytes but not for 4097.
    if (region < h.size) {
        h.has_text = true;
        h.text_names_sizes = true;
        h.text_names_mode = false;
        h.text_held = region;
        h.text_asked = h.size;
        outcome->status = MMAP_ERR_MAP_VIEW;
        return true;
    }

    int view = next_id_++;
    views_[view] = view_model{result.section, writable, nullptr};
    if (h.file_name) {
        registration_model& entry = registry_[*h.file_name];
        // A count of 0 means the lookup has just made the entry. An existing one, as when a writer
        // could not join a read-only view, keeps its first view and size; this handle uses its own
        // view and only raises the count.
        if (entry.count == 0)
            entry = registration_model{view, h.size, 0};
        entry.count += 1;
        h.registration = h.file_name;
    }
    h.view = view;
    // With 4096 asked for and an object of 100 bytes, the extent is 100.
    h.extent = std::min(h.size, section.size);
    outcome->new_view = view;
    return true;
}

// A writer never joins a view it could not write.
bool world::join_registered_view(handle_model& h)
{
    auto entry = registry_.find(*h.file_name);
    if (entry == registry_.end())
        return false;
    const view_model& view = views_.at(entry->second.view);
    if ((h.mode & MMAP_MODE_WRITE) && !view.writable)
        return false;
    entry->second.count += 1;
    h.view = entry->second.view;
    // The registered size replaces whatever this handle asked for. No file or mapping handle is
    // taken, so a joined handle blocks no other open and keeps no name alive.
    h.size = entry->second.size;
    h.registration = h.file_name;
    h.extent = std::min(h.size, sections_.at(view.section).size);
    return true;
}

bool world::open_file(handle_model& h, open_outcome* outcome)
{
    auto path = file_of_path_.find(*h.file_name);
    int f = path == file_of_path_.end() ? -1 : path->second;
    uint32_t code = 0;
    bool writes = (h.mode & MMAP_MODE_WRITE) != 0;
    // Unshared opens share nothing, shared readers admit readers, and shared writers admit both.
    uint32_t share = !(h.mode & MMAP_MODE_SHARED) ? 0
                     : writes                     ? SHARE_READ | SHARE_WRITE
                                                  : SHARE_READ;
    if (f < 0) {
        code = CODE_PATH_NOT_FOUND; // the empty name, or one in a missing directory
    } else if ((h.mode & MMAP_MODE_READ) && !files_[f].exists) {
        code = CODE_FILE_NOT_FOUND;
    } else if (quirks_.claims_outlive_file_handle && file_has_orphan_mapping(f)) {
        return false;
    } else if (!claims_allow(f, writes, share)) {
        code = CODE_SHARING_VIOLATION;
    }
    if (code != 0) {
        h.file = file_state::invalid;
        record_code(h, code);
        outcome->status = MMAP_ERR_OPEN_FILE;
        return true;
    }
    files_[f].exists = true;
    h.file = file_state::open;
    h.file_index = f;
    h.file_writes = writes;
    h.file_share = share;
    h.file_id = next_id_++;
    // Size 0 means the whole file. An empty file leaves it at 0, which create_section refuses
    // unless a living name is found first.
    if (h.size == 0)
        h.size = static_cast<uint32_t>(files_[f].content->size());
    return true;
}

// What CreateFileMappingA gives, in the order both kernels check: the
// protection, page-file memory of size 0, the name (an existing object
// wins over every check of the backing), then the backing.
world::section_result world::create_section(handle_model& h, bool writable, bool named)
{
    section_result result;
    bool readable = (h.mode & MMAP_MODE_READ) != 0;
    if (!writable && !readable) {
        result.code = CODE_INVALID_PARAMETER;
        return result;
    }
    bool page_file = !h.file_name;
    std::string canonical;
    if (named && h.map_name) {
        uint32_t code = 0;
        std::optional<std::string> parsed = canonical_name(*h.map_name, &code);
        // With page-file memory of size 0 a bad name is let through, so that the size check below
        // gives its code instead.
        if (!parsed && !(page_file && h.size == 0)) {
            result.code = code;
            return result;
        }
        canonical = parsed.value_or("");
    }
    if (page_file && h.size == 0) {
        result.code = CODE_INVALID_PARAMETER;
        return result;
    }
    // Unnamed objects store "" as their name, so looking that up could match one of them.
    if (!canonical.empty()) {
        int existing = find_named_section(canonical);
        if (existing >= 0) {
            const section_model& section = sections_.at(existing);
            // Windows caps a handle at the object's own protection; Wine and
            // the layer let the new handle's protection decide.
            if (writable && !section.writable)
                result.supported = false;
            // The existing object is taken as it is, whatever size or file this handle has.
            result.section = existing;
            return result;
        }
    }
    section_model section;
    section.size = h.size;
    section.writable = writable;
    section.name = canonical;
    if (page_file) {
        section.memory = std::make_shared<std::string>(h.size, '\0');
    } else {
        file_model& file = files_[h.file_index];
        if (h.size == 0) {
            result.code = CODE_FILE_INVALID;
            return result;
        }
        if (h.size > file.content->size()) {
            if (!writable) {
                result.code = CODE_NOT_ENOUGH_MEMORY;
                return result;
            }
            // World copies share the contents by pointer, so a resize in place would reach the
            // original from a trial. A new string changes this world alone.
            std::string grown = *file.content;
            grown.resize(h.size, '\0');
            file.content = std::make_shared<std::string>(std::move(grown));
        }
        section.file = h.file_index;
        section.creator = h.file_id;
    }
    result.section = next_id_++;
    sections_[result.section] = section;
    return result;
}

// Views live while a handle or the registry holds them, objects while a
// mapping handle or a view does.
void world::collect_garbage()
{
    // Views are settled first, because each survivor adds its object to the set that the second
    // pass keeps.
    std::set<int> live_views, live_sections;
    for (const handle_model& h : handles_) {
        if (!h.live)
            continue;
        if (h.view >= 0)
            live_views.insert(h.view);
        if (h.mapping >= 0)
            live_sections.insert(h.mapping);
    }
    for (const auto& [key, entry] : registry_)
        live_views.insert(entry.view);
    for (auto v = views_.begin(); v != views_.end();) {
        if (live_views.count(v->first) == 0) {
            v = views_.erase(v);
        } else {
            live_sections.insert(v->second.section);
            ++v;
        }
    }
    for (auto s = sections_.begin(); s != sections_.end();)
        s = live_sections.count(s->first) == 0 ? sections_.erase(s) : std::next(s);
}

} // namespace open_model
