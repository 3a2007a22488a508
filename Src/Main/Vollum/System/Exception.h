#pragma once
// The library's exception family. Every exception carries a code, the location of its throw
// ("<source path without extension> (<line>) : ") and a message, and describes itself with
// Describe(). They are thrown and caught by value; none derives from a standard exception.
#include "Vollum/System/Allocation.h"
#include "Vollum/System/ErrorCodes.h"
#include "Vollum/System/String.h"

#include <cstdint>

namespace Vollum::System
{

// The location text of a throw: the source path without its extension, " (", the line, ") : ".
String MakeLocation(const char* file, int line);
inline String MakeLocation(SourceLocation location)
{
    return MakeLocation(location.file, location.line);
}

#define VOLLUM_LOCATION (::Vollum::System::MakeLocation(__FILE__, __LINE__))

class Exception
{
public:
    Exception(std::uint32_t code, const String& location, const String& message = String());
    virtual ~Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    // Location, "[", code name, " 0x", code in eight upper-case hex digits, "] ", message. The location
    // ends in ": ", so the bracket follows it directly.
    virtual String Describe() const;

    std::uint32_t GetCode() const { return m_code; }
    const String& GetLocation() const { return m_location; }
    const String& GetMessage() const { return m_message; }

protected:
    std::uint32_t m_code;
    String m_location;
    String m_message;
};

class MemoryException : public Exception
{
public:
    MemoryException(std::uint32_t code, const String& location) : Exception(code, location) {}
};

} // namespace Vollum::System

namespace Vollum::Diagnostics
{

// Carries the statement text of a failed check.
class TraceException : public System::Exception
{
public:
    TraceException(std::uint32_t code, const String& location, const String& statement,
                   const String& message = String());
    // As Exception, with "Statement = (<statement>) " before the message.
    String Describe() const override;
    const String& GetStatement() const { return m_statement; }

private:
    String m_statement;
};

// A processor fault translated into an exception. The fault record is only valid while the
// fault is being handled; it is kept as an opaque pointer.
class SEException : public System::Exception
{
public:
    SEException(std::uint32_t code, const String& location, void* exceptionPointers)
        : Exception(code, location), m_exceptionPointers(exceptionPointers)
    {
    }
    void* GetExceptionPointers() const { return m_exceptionPointers; }

private:
    void* m_exceptionPointers;
};

} // namespace Vollum::Diagnostics

namespace Vollum::Network
{
class NetworkException : public System::Exception
{
public:
    NetworkException(std::uint32_t code, const String& location) : Exception(code, location) {}
};
} // namespace Vollum::Network

namespace Vollum::Platform
{

// A failed file operation; carries the file name (and, on this platform, the errno seen).
class FileException : public System::Exception
{
public:
    FileException(std::uint32_t code, const String& location, const String& fileName,
                  const String& message = String(), int error = 0);
    // As Exception, with "File Name = {<file name>} " before the message.
    String Describe() const override;
    const String& GetFileName() const { return m_fileName; }
    int GetErrno() const { return m_errno; }

private:
    String m_fileName;
    int m_errno;
};

} // namespace Vollum::Platform
