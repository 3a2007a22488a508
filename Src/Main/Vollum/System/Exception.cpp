/*
 * Builds the location text attached to each throw and formats the Describe output; each derived
 * Describe repeats the base layout and inserts its own field between the bracketed code and the
 * message.
 */
#include "Vollum/System/Exception.h"

#include <cstring>

namespace Vollum::System
{

String MakeLocation(const char* file, int line)
{
    std::string path = file ? file : "";
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    String location = FromUtf8(path);
    AppendFormat(location, L" (%d) : ", line);
    return location;
}

Exception::Exception(std::uint32_t code, const String& location, const String& message)
    : m_code(code), m_location(location), m_message(message)
{
}

String Exception::Describe() const
{
    // For EC_CHECK_INVALID with no message this gives "<location>[EC_CHECK_INVALID 0xE0010002] ",
    // which ends in a space.
    return Format(L"%ls[%ls 0x%08X] %ls", m_location.c_str(), GetErrorName(m_code), m_code,
                  m_message.c_str());
}

} // namespace Vollum::System

namespace Vollum::Diagnostics
{

TraceException::TraceException(std::uint32_t code, const String& location, const String& statement,
                               const String& message)
    : Exception(code, location, message), m_statement(statement)
{
}

String TraceException::Describe() const
{
    return Format(L"%ls[%ls 0x%08X] Statement = (%ls) %ls", m_location.c_str(), System::GetErrorName(m_code),
                  m_code, m_statement.c_str(), m_message.c_str());
}

} // namespace Vollum::Diagnostics

namespace Vollum::Platform
{

FileException::FileException(std::uint32_t code, const String& location, const String& fileName,
                             const String& message, int error)
    : Exception(code, location, message), m_fileName(fileName), m_errno(error)
{
}

String FileException::Describe() const
{
    return Format(L"%ls[%ls 0x%08X] File Name = {%ls} %ls", m_location.c_str(), System::GetErrorName(m_code),
                  m_code, m_fileName.c_str(), m_message.c_str());
}

} // namespace Vollum::Platform
