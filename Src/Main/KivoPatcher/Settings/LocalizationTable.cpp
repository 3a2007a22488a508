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

// Fills the "%s" (or "%ls") places of a localized text with the arguments in order, and turns "%%"
// into "%". Anything else after a "%" is kept as it is: a text from the skin is never handed to a
// printf-style formatter, so a stray "%d" or "%n" in it cannot read or write memory.
Vollum::String FillTextFormat(const Vollum::String& format,
                              std::initializer_list<const Vollum::String*> arguments)
{
    Vollum::String out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != L'%' || i + 1 >= format.size())
        {
            out.push_back(format[i]);
            continue;
        }
        if (format[i + 1] == L'%')
        {
            out.push_back(L'%');
            ++i;
        }
        else if (format[i + 1] == L's' ||
                 (format[i + 1] == L'l' && i + 2 < format.size() && format[i + 2] == L's'))
        {
            if (next != arguments.end())
                out += **next++;
            i += format[i + 1] == L's' ? 1 : 2;
        }
        else
            out.push_back(format[i]);
    }
    return out;
}
