// The payload of a compressed patch package: the strict index reader, and the decoding of each small
// entry's zstd frame (results of more than 1 MiB are left out so that a claimed size cannot make the
// run allocate beyond libFuzzer's memory limit; the reader bounds sizes at 1 TiB).
#include "FuzzSupport.h"
#include "Package/PayloadReader.h"
#include "Package/ZstdCodec.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const KivoPackage::ReadAt read = [&](std::uint64_t offset, void* buffer, std::size_t length)
    {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(buffer, data + offset, length);
        return true;
    };
    KivoPackage::PayloadIndex index;
    try
    {
        index = KivoPackage::ReadPayloadIndex(read, size);
    }
    catch (const KivoPackage::PackageError& error)
    {
        KIVO_FUZZ_CHECK(error.Kind() == KivoPackage::Failure::Damaged);
        return 0;
    }
    // The reader's promises: safe names, and the entries' data exactly fill the payload after the index.
    KIVO_FUZZ_CHECK(index.entries.size() <= KivoPackage::kMaxEntries);
    std::uint64_t end = index.entries.empty() ? size : index.entries.front().dataOffset;
    for (const KivoPackage::Entry& entry : index.entries)
    {
        KIVO_FUZZ_CHECK(KivoPackage::IsSafeEntryName(entry.name));
        KIVO_FUZZ_CHECK(entry.dataOffset == end);
        end += entry.storedSize;
    }
    KIVO_FUZZ_CHECK(end == size);

    static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const KivoPackage::Entry& entry : index.entries)
    {
        if (!KivoPackage::HasResult(entry.kind) || entry.size > (1u << 20))
            continue;
        try
        {
            KivoPackage::DecompressEntry(read, entry.dataOffset, entry.storedSize, entry.size, {}, sink);
        }
        catch (const KivoPackage::PackageError& error)
        {
            KIVO_FUZZ_CHECK(error.Kind() == KivoPackage::Failure::Damaged);
        }
    }
    return 0;
}
