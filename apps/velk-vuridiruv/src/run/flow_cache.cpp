// The cache of parsed flow files.

#include "run/flow_cache.hpp"

#include "velk/app/flow_files.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace velk::app {
namespace {

// What one file was last parsed from, and what it gave.
struct Parsed {
    // Kept whole, so that a hit rests on equal text and not on a time stamp or a hash.
    std::string text;
    // Shared, so a flow still in use outlives its eviction.
    std::shared_ptr<const ParsedFlow> flow;
};

struct Slot {
    std::filesystem::path path;
    std::shared_ptr<const Parsed> parsed;
    // The clock's value at the last find or keep; the smallest goes first.
    std::uint64_t last_use = 0;
};

// Keeps the most recently used files within two limits, one on entries and one on the sum of their
// text sizes. Each access goes through the mutex.
class FlowCache {
public:
    // The entry of `path`, whatever text it came from; none when absent.
    std::shared_ptr<const Parsed> find(const std::filesystem::path& path) {
        const std::lock_guard lock(mutex_);
        const auto slot = std::ranges::find(slots_, path, &Slot::path);
        if (slot == slots_.end())
            return nullptr;
        slot->last_use = ++clock_;
        return slot->parsed;
    }

    void keep(const std::filesystem::path& path, std::shared_ptr<const Parsed> parsed) {
        const std::lock_guard lock(mutex_);
        if (const auto slot = std::ranges::find(slots_, path, &Slot::path); slot != slots_.end())
            slots_.erase(slot);
        // Checked after the old entry is gone, so an oversized text also leaves no outdated one
        // behind.
        if (parsed->text.size() > flow_cache_text_bytes)
            return;
        std::size_t bytes = parsed->text.size();
        for (const Slot& slot : slots_)
            bytes += slot.parsed->text.size();
        // `bytes` already includes the new text. The loop ends at the latest with no slots left,
        // when that text alone fits.
        while (!slots_.empty() &&
               (slots_.size() >= flow_cache_entries || bytes > flow_cache_text_bytes)) {
            const auto oldest = std::ranges::min_element(slots_, {}, &Slot::last_use);
            bytes -= oldest->parsed->text.size();
            slots_.erase(oldest);
        }
        slots_.push_back(Slot{path, std::move(parsed), ++clock_});
    }

private:
    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::uint64_t clock_ = 0;
};

FlowCache& cache() {
    static FlowCache instance;
    return instance;
}

} // namespace

std::expected<std::shared_ptr<const ParsedFlow>, std::string>
load_flow_file(const AppEnv& env, const std::filesystem::path& path) {
    // The file is read on every call; a hit saves only the parsing.
    auto text = read_flow_file(env, path);
    if (!text)
        return std::unexpected(std::move(text.error()));
    if (const auto known = cache().find(path); known && known->text == *text)
        return known->flow;
    auto flow = parse_flow_file_text(env, *text);
    if (!flow)
        return std::unexpected(std::move(flow.error()));
    // Built before `flow` is moved from below.
    StepMap step_map = build_step_map(*flow);
    auto parsed =
        std::make_shared<const ParsedFlow>(ParsedFlow{std::move(*flow), std::move(step_map)});
    // Parsing ran outside the lock, so two threads may parse the same file; the later keep
    // replaces the earlier entry.
    cache().keep(path, std::make_shared<const Parsed>(Parsed{std::move(*text), parsed}));
    return parsed;
}

} // namespace velk::app
