// The CSV reader and the localization table it fills: res/localization.csv and the skin's other CSV
// files. The input is one file, read record by record with every header column asked for, and then
// loaded as the localization table.
#include "FuzzSupport.h"
#include "KivoPatcher/Settings/KivoCSVTReader.h"
#include "KivoPatcher/Settings/LocalizationTable.h"

using Vollum::String;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const String file = KivoFuzz::WriteInput("table.csv", data, size);
    for (bool header : {true, false})
    {
        KivoCSVTReader reader;
        if (!reader.Open(file, header))
            continue;
        // Every Next moves on by at least one character, so a reader that does not end is a finding.
        std::size_t records = 0;
        while (!reader.IsEnd())
        {
            KIVO_FUZZ_CHECK(++records <= size + 1);
            for (const auto& [column, name] : reader.Header())
            {
                String value;
                if (reader.GetField(name, value, 511))
                    KIVO_FUZZ_CHECK(value.size() <= 511);
            }
            reader.Next();
        }
        reader.Close();
    }

    LocalizationTable table;
    table.Load(file);
    KIVO_FUZZ_CHECK(table.Size() <= size);
    static_cast<void>(table.Lookup("MSG_TRACKER_DOWNLOAD_FAILED"));
    return 0;
}
