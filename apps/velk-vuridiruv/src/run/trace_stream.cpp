// A new run's trace, written while the run goes on.

#include "run/trace_stream.hpp"

#include "velk/runtime/trace.hpp"

#include <string_view>
#include <system_error>
#include <utility>

namespace velk::app {
namespace {

// Large enough that each write is worth its system call, small enough that
// the disk starts early.
constexpr std::size_t chunk_bytes = std::size_t{1} << 18;

} // namespace

TraceStream::TraceStream(const std::filesystem::path& runs_dir, const VelkTrace& head)
    : runs_dir_(runs_dir), file_name_(trace_file_name(head)),
      body_offset_(trace_text_head(head).size()) {
    // The runs directory exists by now (the run's write check made it); a
    // missing one is not made here, so that a stopped run leaves nothing.
    if (auto staged = StagedReplace::begin(runs_dir_ / file_name_))
        staged_.emplace(std::move(*staged));
    try {
        writer_ = std::thread([this] { run_writer(); });
    } catch (const std::system_error&) {
        // No thread: the records are laid out by wait().
    }
}

TraceStream::~TraceStream() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
        abandoned_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable())
        writer_.join();
}

void TraceStream::add(std::vector<StepRecord> records) {
    if (records.empty())
        return;
    std::vector<std::vector<StepRecord>> done;
    {
        const std::lock_guard lock(mutex_);
        queued_.push_back(std::move(records));
        done.swap(done_);
    }
    changed_.notify_all();
}

void TraceStream::run_writer() {
    std::vector<std::vector<StepRecord>> batches;
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
            if (abandoned_)
                return;
            batches.swap(queued_);
            last = closing_;
        }
        for (std::vector<StepRecord>& batch : batches)
            lay_out(batch, false);
        {
            const std::lock_guard lock(mutex_);
            for (std::vector<StepRecord>& batch : batches)
                done_.push_back(std::move(batch));
        }
        batches.clear();
        if (last)
            return;
    }
}

void TraceStream::lay_out(std::vector<StepRecord>& records, bool last) {
    for (const StepRecord& record : records) {
        body_.add(record);
        if (body_.pending() >= chunk_bytes)
            store_chunk(body_.take());
    }
    if (last && body_.pending() != 0)
        store_chunk(body_.take());
}

void TraceStream::store_chunk(std::string chunk) {
    if (staged_ && !staged_->write_at(body_offset_ + body_size_, chunk))
        staged_.reset();
    body_size_ += chunk.size();
    chunks_.push_back(std::move(chunk));
}

void TraceStream::wait() {
    if (waited_)
        return;
    waited_ = true;
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable())
        writer_.join();
    // Whatever the writer left, or everything when there was none.
    std::vector<std::vector<StepRecord>> rest;
    rest.swap(queued_);
    for (std::vector<StepRecord>& batch : rest)
        lay_out(batch, false);
    std::vector<StepRecord> none;
    lay_out(none, true);
    done_.clear();
}

std::expected<std::filesystem::path, std::string> TraceStream::write(const VelkTrace& head) {
    wait();
    const std::string head_text = trace_text_head(head);
    const std::string tail_text = body_.finish();
    if (staged_ && head_text.size() == body_offset_) {
        StagedReplace staged = std::move(*staged_);
        staged_.reset();
        if (staged.write_at(0, head_text) &&
            staged.write_at(body_offset_ + body_size_, tail_text) && staged.commit())
            return runs_dir_ / file_name_;
        // A failure here is the ordinary write's to report.
    }
    staged_.reset();
    std::vector<std::string_view> parts;
    parts.reserve(chunks_.size() + 2);
    parts.emplace_back(head_text);
    parts.insert(parts.end(), chunks_.begin(), chunks_.end());
    parts.emplace_back(tail_text);
    return write_trace_parts(runs_dir_, file_name_, parts);
}

} // namespace velk::app
