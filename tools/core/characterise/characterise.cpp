// The cells of a grid on threads, and the maximum range at which detection holds.
#include "tools/core/characterise/characterise.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

namespace tarnek::tool {
namespace {

// The cells handed out one at a time to the workers, and what they report back.
struct CellQueue {
    // Taken without the mutex: the atomic increment alone gives each cell to one worker.
    std::atomic<size_t> next{0};
    // Guards done, workers_left and error while the workers run.
    std::mutex mutex;
    // Only the thread in wait_for waits on it, so notify_one is enough.
    std::condition_variable changed;
    size_t done = 0;
    size_t workers_left = 0;
    std::exception_ptr error;
};

// The body of one worker: takes cells until none are left, reports each one done, and signs off on
// success and failure alike, since wait_for ends only when workers_left reaches 0.
void work(const DriverLibrary &lib, const CharacteriseGrid &grid, const CharacteriseSetup &setup,
          Characterisation &out, bool keep_frames, CellQueue &queue)
{
    const size_t total = out.cells.size();
    // An exception that left a thread's function would end the program, so it is kept in the queue
    // and characterise throws it again after the joins.
    try {
        // The counter runs past the end, as each worker draws one index too many before it stops:
        // 3 workers on 10 cells leave it at 13.
        for (size_t i = queue.next++; i < total; i = queue.next++) {
            // Written without the lock: the vectors were sized before the threads began, and no
            // two workers share an index. `frames` is empty unless keep_frames is set, so its
            // element is addressed only then.
            out.cells[i] = run_cell(lib, grid, setup, i, keep_frames ? &out.frames[i] : nullptr);
            const std::lock_guard<std::mutex> lock(queue.mutex);
            ++queue.done;
            queue.changed.notify_one();
        }
    } catch (...) {
        // The first failure is kept; the others stop taking cells.
        queue.next = total;
        const std::lock_guard<std::mutex> lock(queue.mutex);
        if (!queue.error) {
            queue.error = std::current_exception();
        }
    }
    // The guards above end with their own blocks, so the mutex is free again here on both paths.
    const std::lock_guard<std::mutex> lock(queue.mutex);
    --queue.workers_left;
    queue.changed.notify_one();
}

// Waits for the workers, telling `progress` of every cell done.
void wait_for(CellQueue &queue, size_t total, const CharacteriseProgress &progress)
{
    std::unique_lock<std::mutex> lock(queue.mutex);
    size_t told = 0;
    if (progress) {
        // The lock is released around `progress`, so that a slow callback does not hold up workers
        // that report a cell.
        lock.unlock();
        progress(0, total);
        lock.lock();
    }
    // Until the workers are gone and every cell they finished has been told: a cell may finish while
    // `progress` runs, after which the last worker may leave at once.
    for (;;) {
        queue.changed.wait(lock, [&] { return queue.workers_left == 0 || queue.done != told; });
        if (queue.done == told) {
            break;
        }
        // Cells finished during a callback are told together: if done goes from 3 to 5 meanwhile,
        // the next call says 5 and 4 is skipped.
        told = queue.done;
        if (progress) {
            lock.unlock();
            progress(told, total);
            lock.lock();
        }
    }
}

// The index of a cell from its position on each axis.
size_t cell_index(const CharacteriseGrid &g, size_t d, size_t r, size_t a, size_t gen, size_t x)
{
    // Distance varies fastest, then reflectance, ambient, generation and crosstalk. With 3
    // distances, 2 reflectances and 2 ambients, d = r = a = 1 and the rest 0 give 1 + 3 * (1 + 2 *
    // 1) = 10. This must agree with the numbering of cell_key, by which run_cell fills the cells.
    return d + g.distances_mm.size() * (r + g.reflectances.size() * (a + g.ambients.size() *
                                                                     (gen + g.generations.size() * x)));
}

MaxRangeRow max_range_row(const CharacteriseGrid &g, const std::vector<CellRow> &cells, size_t r, size_t a,
                          size_t gen, size_t x)
{
    // Nearest first, whatever order the distances were given in.
    std::vector<size_t> order(g.distances_mm.size());
    // Positions are sorted, not the distances, because cell_index needs the place in the grid:
    // 2000, 500, 1000 gives the order 1, 2, 0.
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t p, size_t q) { return g.distances_mm[p] < g.distances_mm[q]; });
    std::vector<double> distances;
    std::vector<double> detection;
    double dmax_sum = 0;
    unsigned frames = 0;
    for (size_t d : order) {
        const CellRow &c = cells[cell_index(g, d, r, a, gen, x)];
        distances.push_back(c.key.distance_mm);
        detection.push_back(c.detection.value);
        // Multiplying a cell's mean by its frames restores its sum, so the row's mean weighs
        // frames equally, not cells.
        dmax_sum += c.ambient_dmax_mm * c.frames;
        frames += c.frames;
    }
    MaxRangeRow row;
    row.reflectance = g.reflectances[r];
    row.ambient = g.ambients[a];
    row.generation = g.generations[gen];
    row.crosstalk = g.crosstalk[x];
    for (double level : kRangeLevels) {
        row.levels.push_back(range_at_level(distances, detection, level));
    }
    row.ambient_dmax_mm = frames > 0 ? dmax_sum / frames : 0.0;
    return row;
}

}  // namespace

Characterisation characterise(const DriverLibrary &lib, const CharacteriseGrid &grid, unsigned threads,
                              bool keep_frames, const CharacteriseProgress &progress, const json &overrides)
{
    Characterisation out;
    out.grid = grid;
    const size_t total = cell_count(grid);
    out.cells.resize(total);
    if (keep_frames) {
        out.frames.resize(total);
    }
    // Made before a thread exists, so overrides that do not fit throw with nothing to join; the
    // workers then share it read-only.
    const CharacteriseSetup setup = prepare_characterise(lib, grid, overrides);
    CellQueue queue;
    // No more workers than cells, but at least one: 8 threads for 3 cells give 3, and 0 threads
    // give 1.
    const size_t workers = std::max<size_t>(1, std::min<size_t>(threads, total));
    // Set before the first thread starts; otherwise wait_for could see 0 and leave early, and a
    // worker would count down from 0.
    queue.workers_left = workers;
    std::vector<std::thread> pool;
    for (size_t t = 0; t < workers; ++t) {
        pool.emplace_back(work, std::cref(lib), std::cref(grid), std::cref(setup), std::ref(out), keep_frames,
                          std::ref(queue));
    }
    // Runs on the calling thread, so `progress` is called there and not on a worker.
    wait_for(queue, total, progress);
    for (std::thread &t : pool) {
        t.join();
    }
    // Read without the lock, as the joins are over. One failed cell fails the whole run, and no
    // partial table is returned.
    if (queue.error) {
        std::rethrow_exception(queue.error);
    }
    out.max_range = max_range_rows(grid, out.cells);
    return out;
}

// Finds the first unbroken run of distances that reach the level; the distances must come nearest
// first. With 500, 1000, 1500, 2000 mm, detection 1.0, 0.95, 0.6, 0.92 and level 0.9, the run goes
// from 500 to 1000: the recovery at 2000 does not count.
RangeAtLevel range_at_level(const std::vector<double> &distances_mm, const std::vector<double> &detection,
                            double level)
{
    RangeAtLevel r;
    r.level = level;
    const size_t n = std::min(distances_mm.size(), detection.size());
    size_t i = 0;
    // Written as a negated comparison so that a NaN, which compares false, is passed over as below
    // the level.
    while (i < n && !(detection[i] >= level)) {
        ++i;
    }
    if (i == n) {
        return r;
    }
    r.found = true;
    r.from_mm = distances_mm[i];
    while (i < n && detection[i] >= level) {
        r.max_mm = distances_mm[i];
        ++i;
    }
    // The run lasted to the farthest distance, so max_mm is where the grid ends and not where
    // detection fell off.
    r.beyond_grid = i == n;
    return r;
}

std::vector<MaxRangeRow> max_range_rows(const CharacteriseGrid &grid, const std::vector<CellRow> &cells)
{
    std::vector<MaxRangeRow> rows;
    // A table of another size would send cell_index to the wrong cells or past the end, so it
    // gives no rows.
    if (cells.size() != cell_count(grid)) {
        return rows;
    }
    for (size_t x = 0; x < grid.crosstalk.size(); ++x) {
        for (size_t gen = 0; gen < grid.generations.size(); ++gen) {
            for (size_t a = 0; a < grid.ambients.size(); ++a) {
                for (size_t r = 0; r < grid.reflectances.size(); ++r) {
                    rows.push_back(max_range_row(grid, cells, r, a, gen, x));
                }
            }
        }
    }
    return rows;
}

}  // namespace tarnek::tool
