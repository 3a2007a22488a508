/*
 * Appends ranges under the lock; the release store of the new count publishes each complete range
 * to Find's lock-free acquire load.
 */
#include "Vollum/System/ChunkMap.h"

namespace Vollum::System
{

bool ChunkMap::Add(std::uintptr_t begin, std::uintptr_t end, int owner)
{
    std::lock_guard lock(m_lock);
    const std::size_t count = m_count.load(std::memory_order_relaxed);
    if (count == kCapacity)
        return false;
    m_ranges[count] = Range{begin, end, owner};
    m_count.store(count + 1, std::memory_order_release);
    return true;
}

} // namespace Vollum::System
