// A new run's trace, written while the run goes on.

#include "run/trace_stream.hpp"

#include "velk/base/os/display_text.hpp"
#include "velk/base/os/file_text.hpp"
#include "velk/runtime/run_locks.hpp"
#include "velk/runtime/trace.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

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
    // The staged file is kept only when the directory it went into is the
    // one seen before and after: the one that write() compares with.
    const std::optional<DirIdentity> before = identity_of(runs_dir_);
    if (auto staged = StagedReplace::begin(runs_dir_ / file_name_);
        staged && before && identity_of(runs_dir_) == before) {
        staged_.emplace(std::move(*staged));
        staged_dir_ = before;
        flush_ = std::make_unique<BackgroundFlush>(*staged_);
    }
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
    stop_flushing();
}

RecordBatch TraceStream::add(RecordBatch records) {
    for (std::size_t i = 0; i < records.records.size(); ++i) {
        body_.add_text(records.record(i));
        if (body_.pending() >= chunk_bytes)
            write_pending();
    }
    return records;
}

void TraceStream::store_pending() {
    store_chunk(body_.pending_text());
    body_.drop_pending();
}

void TraceStream::write_pending() {
    if (!writer_.joinable()) {
        store_pending();
        return;
    }
    // The chunk's room is reused: a chunk in fresh memory each time costs
    // page faults, and its release trims the heap.
    std::string chunk;
    {
        const std::lock_guard lock(mutex_);
        if (!spent_.empty()) {
            chunk = std::move(spent_.back());
            spent_.pop_back();
        }
    }
    chunk.assign(body_.pending_text());
    body_.drop_pending();
    {
        const std::lock_guard lock(mutex_);
        queued_.push_back(std::move(chunk));
    }
    changed_.notify_all();
}

void TraceStream::run_writer() {
    std::vector<std::string> chunks;
    for (;;) {
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queued_.empty(); });
            if (abandoned_)
                return;
            chunks.swap(queued_);
            last = closing_;
        }
        for (const std::string& chunk : chunks)
            store_chunk(chunk);
        {
            const std::lock_guard lock(mutex_);
            for (std::string& chunk : chunks)
                spent_.push_back(std::move(chunk));
        }
        chunks.clear();
        if (last)
            return;
    }
}

std::optional<TraceStream::DirIdentity> TraceStream::identity_of(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return DirIdentity{info.st_dev, info.st_ino};
}

void TraceStream::store_chunk(std::string_view chunk) {
    if (too_large_ || body_offset_ + body_size_ + chunk.size() > runs_file_cap()) {
        // The run will not be recorded: what is kept is given up, and the
        // rest only counted.
        too_large_ = true;
        chunks_.clear();
        chunks_.shrink_to_fit();
        body_size_ += chunk.size();
        return;
    }
    if (staged_ && !staged_failed_) {
        if (staged_->write_at(body_offset_ + body_size_, chunk)) {
            // The file holds it: no copy is kept.
            flush_->written(chunk.size());
            body_size_ += chunk.size();
            return;
        }
        // From now on the text is kept here, from what the file holds on.
        staged_failed_ = true;
        auto written = staged_->read_at(body_offset_, body_size_);
        if (written && written->size() == body_size_)
            chunks_.push_back(std::move(*written));
        else
            lost_ = written ? std::make_error_code(std::errc::io_error) : written.error();
    }
    body_size_ += chunk.size();
    chunks_.emplace_back(chunk);
}

void TraceStream::stop_flushing() {
    if (flush_)
        flush_->stop();
    if (staged_failed_)
        staged_.reset();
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
    // The writer took every chunk queued before it saw the close; the text
    // laid out after the last chunk is stored here.
    if (body_.pending() != 0)
        store_pending();
    stop_flushing();
}

std::expected<std::filesystem::path, std::string> TraceStream::write(const VelkTrace& head) {
    wait();
    const auto failed = [](std::error_code error) {
        return std::unexpected(
            fmt::format("Trace-Schreiben fehlgeschlagen: {}", velk::detail::os_error_text(error)));
    };
    const std::string head_text = trace_text_head(head);
    const std::string tail_text = body_.finish();
    if (too_large_ || head_text.size() + body_size_ + tail_text.size() > runs_file_cap())
        return failed(velk::detail::too_large_error(runs_file_cap()));
    if (lost_)
        return failed(*lost_);
    if (staged_) {
        StagedReplace staged = std::move(*staged_);
        staged_.reset();
        // Committed in place only while the runs directory is still the one
        // it lies in; else the records are read back and written by path.
        if (head_text.size() == body_offset_ && identity_of(runs_dir_) == staged_dir_) {
            if (auto written = staged.write_at(0, head_text); !written)
                return failed(written.error());
            if (auto written = staged.write_at(body_offset_ + body_size_, tail_text); !written)
                return failed(written.error());
            if (auto committed = staged.commit(); !committed)
                return failed(committed.error());
            return runs_dir_ / file_name_;
        }
        // Another head moves the records, or another directory takes them:
        // they are read back and written anew after the head.
        auto body = staged.read_at(body_offset_, body_size_);
        if (!body)
            return failed(body.error());
        if (body->size() != body_size_)
            return failed(std::make_error_code(std::errc::io_error));
        chunks_.push_back(std::move(*body));
    }
    std::vector<std::string_view> parts;
    parts.reserve(chunks_.size() + 2);
    parts.emplace_back(head_text);
    parts.insert(parts.end(), chunks_.begin(), chunks_.end());
    parts.emplace_back(tail_text);
    return write_trace_parts(runs_dir_, file_name_, parts);
}

NewTraceOutcome record_new_trace(const std::filesystem::path& runs_dir, const VelkTrace& head,
                                 TraceStream& stream) {
    // The records are laid out before the lock, as record_new_trace of the
    // records lays out their text.
    stream.wait();
    const RunLock run_lock = lock_run(runs_dir, head.run_id);
    auto written = stream.write(head);
    if (!written)
        return {std::unexpected(std::move(written.error())), {}};
    return {{}, record_run_entry(runs_dir, head, *written)};
}

} // namespace velk::app
