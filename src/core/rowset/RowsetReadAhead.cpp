#include "rowset/RowsetReadAhead.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace tunelix::rowset {

namespace {

constexpr size_t kBatchRows = 256; // rows handed over at once: one lock per batch
constexpr size_t kQueuedBatches = 8; // the parser waits beyond this

// Thrown on the parsing thread when the consumer has stopped listening.
struct ReadingStopped
{
};

// What passes from the parsing thread to the caller, in order: the columns, then
// batches of rows, then the end (with the reader's error, if any).
class Handover
{
public:
    // Parsing thread.
    void putColumns(const std::vector<Column> &columns)
    {
        std::lock_guard lock(m_mutex);
        m_columns = columns;
        m_changed.notify_all();
    }
    // `stop` is the parsing thread's: the caller no longer takes rows.
    void putBatch(std::vector<Row> &&batch, const std::stop_token &stop)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, stop, [&] { return m_batches.size() < kQueuedBatches; });
        if (stop.stop_requested())
            throw ReadingStopped();
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
    }
    void finish(std::exception_ptr error)
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_error = std::move(error);
        m_changed.notify_all();
    }

    // Calling thread. The columns once they are known; nullopt when the reading ended
    // before the schema was read.
    std::optional<std::vector<Column>> takeColumns()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_columns || m_finished; });
        return std::exchange(m_columns, std::nullopt);
    }
    // The next batch; false at the end of the rows.
    bool takeBatch(std::vector<Row> &batch)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_batches.empty() || m_finished; });
        if (m_batches.empty())
            return false;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return true;
    }
    std::exception_ptr error()
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed; // also woken by a stop of the parsing thread
    std::optional<std::vector<Column>> m_columns;
    std::deque<std::vector<Row>> m_batches;
    bool m_finished = false;
    std::exception_ptr m_error;
};

// The sink on the parsing thread: gathers rows into batches for the handover.
class BatchingSink final : public RowsetSink
{
public:
    BatchingSink(Handover &handover, std::stop_token stop)
        : m_handover(handover)
        , m_stop(std::move(stop))
    {
        m_batch.reserve(kBatchRows);
    }
    void columns(const std::vector<Column> &columns) override { m_handover.putColumns(columns); }
    void row(const Row &row) override
    {
        m_batch.push_back(row);
        if (m_batch.size() >= kBatchRows)
            flush();
    }
    void flush()
    {
        if (m_batch.empty())
            return;
        m_handover.putBatch(std::move(m_batch), m_stop);
        m_batch = {};
        m_batch.reserve(kBatchRows);
    }

private:
    Handover &m_handover;
    const std::stop_token m_stop;
    std::vector<Row> m_batch;
};

// The parsing thread's body. Nothing may leave a thread's function: every error goes
// to the caller through the handover.
void parse(std::stop_token stop, const QString &path, const ReadOptions &options, Handover &handover)
{
    std::exception_ptr error;
    try {
        BatchingSink batching(handover, std::move(stop));
        try {
            readRowsetFile(path, batching, options);
        } catch (const ReadingStopped &) {
            throw;
        } catch (...) {
            error = std::current_exception();
        }
        // The rows read before an error are delivered before the error.
        batching.flush();
    } catch (const ReadingStopped &) {
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    handover.finish(std::move(error));
}

} // namespace

void readRowsetFileAhead(const QString &path, RowsetSink &sink, const ReadOptions &options)
{
    Handover handover;
    {
        // However this block is left, the parsing thread is stopped and joined here,
        // before the handover goes.
        const std::jthread parsing(parse, path, std::cref(options), std::ref(handover));
        if (const auto columns = handover.takeColumns()) {
            sink.columns(*columns);
            std::vector<Row> batch;
            while (handover.takeBatch(batch)) {
                for (const Row &row : batch)
                    sink.row(row);
            }
        }
    }
    if (const std::exception_ptr error = handover.error())
        std::rethrow_exception(error);
}

} // namespace tunelix::rowset
