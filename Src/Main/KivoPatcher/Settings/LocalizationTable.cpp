#include "KivoPatcher/Settings/LocalizationTable.h"

#include "KivoPatcher/Settings/KivoCSVTReader.h"
#include "Vollum/System/Exception.h"

bool LocalizationTable::Load(const Vollum::String& path)
{
    KivoCSVTReader reader;
    if (!reader.Open(path, true))
        return false;
    try
    {
        while (!reader.IsEnd())
        {
            Vollum::String key;
            Vollum::String text;
            if (reader.GetField(L"MSG_KEY", key, kMaxUnits) &&
                reader.GetField(L"MSG_CONTENT", text, kMaxUnits))
                m_texts.emplace(Vollum::ToUtf8(key), text);
            reader.Next();
        }
    }
    catch (const Vollum::System::Exception&)
    {
        // The records read so far stay.
    }
    reader.Close();
    return true;
}

Vollum::String LocalizationTable::Lookup(std::string_view key) const
{
    const auto found = m_texts.find(key);
    return found == m_texts.end() ? Vollum::String() : found->second;
}

Vollum::String LocalizationTable::Lookup(const wchar_t* key) const
{
    if (key == nullptr)
        return {};
    return Lookup(std::string_view(Vollum::ToUtf8(key)));
}
