#pragma once
// The operations of vorntool on whole files: the header of a recording,
// the check of a recording's (or a plain file's) data, the export of its
// ETI(NI) frames into an ETI file of the DAB tools, and the import of such
// a file as a finished recording. Every file is read in a stream, so memory
// stays flat whatever its length; "-" is standard input (or, as an
// output, standard output). An output file appears under its name only
// when it is complete, and an output that is the input is refused.
#include "dab/bitform.h"
#include "dab/checkreport.h"
#include "dab/etifile.h"
#include "dab/fileerror.h"
#include "dab/filework.h"
#include "record/recordheader.h"

#include <cstdint>
#include <string>

namespace dab {

// The card's line rate: 2.048 Mbit/s.
constexpr uint64_t kLineBytesPerSecond = 256000;

struct RecordingInfo {
    uint64_t fileSize = 0;
    record::RecordingHeader header;   // NotARecording, with the reason
};

// The header; for a stream the data is read to its end to learn its length.
bool ReadRecordingInfo(const std::string& path, RecordingInfo* info, FileError* error, const FileWork& work = {});

// A recording is checked from offset 1024, any other file from 0; the
// frames of a streamed or framed ETI file are read from its records.
bool CheckFile(const std::string& path, CheckReport* report, FileError* error, const FileWork& work = {});

struct ExportResult {
    bool recording = false;
    uint64_t dataOffset = 0;
    BitForm form = BitForm::Normal;
    uint64_t firstFrameOffset = 0;
    uint64_t frames = 0;
    uint64_t syncLosses = 0;       // (or damaged records of an ETI file)
    uint64_t droppedBytes = 0;     // between losses and re-syncs
    uint64_t trailingBytes = 0;    // a partial frame (or unsynced bytes) at the end
    uint64_t damagedRecords = 0;   // streamed or framed input: records lost
    bool countDiffers = false;     // framed input: the stated count is not the frames found
    uint64_t statedFrames = 0;

    // An ETI file (not a recording, whose sync losses are the line's) had
    // damaged records skipped, or its count is wrong.
    bool InputDamaged() const { return damagedRecords != 0 || countDiffers; }
};

// The frames of a recording (or of a plain file holding ETI(NI) at any
// offset, in any bit form), aligned and in the normal form, from the first
// frame found on. A streamed or framed ETI file has its frames read from
// its records, so export also turns one file form into another.
bool ExportEti(const std::string& input, const std::string& output, EtiFileForm form, ExportResult* result,
               FileError* error, const FileWork& work = {});

struct ImportResult {
    EtiFileForm form = EtiFileForm::Raw;
    uint64_t frames = 0;
    uint64_t framesWithoutSync = 0;
    uint64_t trailingBytes = 0;
    uint64_t damagedRecords = 0;   // streamed or framed: records lost
    uint64_t droppedBytes = 0;     // and the bytes skipped to the next record
    bool countDiffers = false;     // framed: the stated count is not the frames found
    uint64_t statedFrames = 0;
    uint64_t startTime = 0;
    uint64_t closingTime = 0;

    bool InputDamaged() const { return damagedRecords != 0 || countDiffers; }
};

// An ETI file of any of the forms as a finished recording: the header as
// VORNRecord writes it, closing at the time of the import and starting as
// long before as the frames last at the line rate, then the raw frames.
bool ImportEti(const std::string& input, const std::string& output, ImportResult* result, FileError* error,
               const FileWork& work = {});

} // namespace dab
