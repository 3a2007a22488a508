#pragma once
// Where the chunks of a set of size-class pools lie: one table of address ranges, each with the class
// of the pool that owns it, so that a release finds the owner of an address in one short pass
// instead of asking every pool in turn. Ranges are only added (a pool never gives a chunk back while
// it lives) and never overlap.
//
// Add may be called from any thread (it takes the map's lock); Find from any thread without a lock.
// A range is found by every thread that has learnt of any block in it from the thread that added it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Vollum::System
{

class ChunkMap
{
public:
    // Seven pools of at most 48 chunks each.
    static constexpr std::size_t kCapacity = 7 * 48;

    struct Hit
    {
        int owner = -1;           // the owning pool's class, -1 when no range holds the address
        std::uintptr_t begin = 0; // the start of the range that holds it
    };

    ChunkMap() = default;
    ChunkMap(const ChunkMap&) = delete;
    ChunkMap& operator=(const ChunkMap&) = delete;

    // Records [begin, end) as a chunk of pool class `owner`. False when the table is full.
    bool Add(std::uintptr_t begin, std::uintptr_t end, int owner);

    // The range that holds address.
    Hit Find(std::uintptr_t address) const
    {
        const std::size_t count = m_count.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i)
            if (address >= m_ranges[i].begin && address < m_ranges[i].end)
                return Hit{m_ranges[i].owner, m_ranges[i].begin};
        return Hit{};
    }

private:
    struct Range
    {
        std::uintptr_t begin;
        std::uintptr_t end;
        int owner;
    };

    std::mutex m_lock; // held by Add only
    Range m_ranges[kCapacity] = {};
    std::atomic<std::size_t> m_count{0};
};

} // namespace Vollum::System
