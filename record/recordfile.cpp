#include "record/recordfile.h"

#include "cardlib/report.h"
#include "platform/filetime.h"
#include "platform/lasterror.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace record {

std::string NativePath(const std::string& path)
{
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

bool CRecordFile::CreateOrTruncate(const std::string& path, uint32_t* error)
{
    Close();
    m_path = path;
    if (!m_file.CreateOrTruncate(path)) {
        if (error)
            *error = plat::GetLastError();
        return false;
    }
    return true;
}

bool CRecordFile::CreateNew(const std::string& path, uint32_t* error)
{
    Close();
    m_path = path;
    if (!m_file.CreateNew(path)) {
        if (error)
            *error = plat::GetLastError();
        return false;
    }
    return true;
}

void CRecordFile::Close()
{
    m_file.Close();
    m_bWriteFailing.store(false, std::memory_order_relaxed);
    m_position = 0;
    m_length.store(0, std::memory_order_relaxed);
}

bool CRecordFile::Write(const void* data, uint32_t length)
{
    if (!m_file.IsOpen())
        return false;
    uint32_t written = 0;
    const bool ok = m_file.Write(data, length, &written);
    const uint32_t error = plat::GetLastError();
    m_position += written;
    if (m_position > Length())
        m_length.store(m_position, std::memory_order_relaxed);
    if (ok) {
        m_bWriteFailing.store(false, std::memory_order_relaxed);
        return true;
    }
    if (!m_bWriteFailing.exchange(true, std::memory_order_relaxed)) {
        cardlib::ShowError(cardlib::FormatText("Can't write file %s, error = %u (%s)",
                                               m_path.c_str(), error, std::strerror(static_cast<int>(error))));
    }
    return false;
}

bool CRecordFile::Seek(uint64_t offset)
{
    if (!m_file.IsOpen() || !m_file.Seek(static_cast<int64_t>(offset), plat::SeekFrom::Begin))
        return false;
    m_position = offset;
    return true;
}

namespace {

template <typename T>
void WriteLittleEndian(CRecordFile& file, T value)
{
    std::array<uint8_t, sizeof(T)> bytes{};
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void WriteRun(CRecordFile& file, uint8_t byte, uint32_t count)
{
    std::array<uint8_t, kHeaderSize> run;
    run.fill(byte);
    file.Write(run.data(), std::min<uint32_t>(count, kHeaderSize));
}

} // namespace

void WriteFileHeader(CRecordFile& file)
{
    if (!file.IsOpen())
        return;
    file.Seek(0);
    WriteRun(file, kRecordStatus, kStatusRunLength);
    WriteRun(file, kSpace, 32);
    WriteLittleEndian<uint64_t>(file, plat::LocalFileTimeNow());
    // Spaces from the position reached (72) up to the end of the header.
    const uint64_t position = file.Position();
    if (position < kHeaderSize)
        WriteRun(file, kSpace, kHeaderSize - static_cast<uint32_t>(position));
}

void WriteClosingFields(CRecordFile& file)
{
    if (!file.IsOpen())
        return;
    file.Seek(kClosingFieldsOffset);
    WriteLittleEndian<uint32_t>(file, kRecFileStatus);
    WriteLittleEndian<uint16_t>(file, kSignallingTimeslot);
    WriteLittleEndian<uint8_t>(file, kIdleCodeMask);
    const uint64_t closingTime = plat::LocalFileTimeNow();
    // The position right after the three status fields: 39.
    const uint64_t lastByte = file.Position();
    file.Seek(kClosingTimeOffset);
    WriteLittleEndian<uint64_t>(file, closingTime);
    WriteLittleEndian<uint64_t>(file, lastByte);
}

} // namespace record
