#pragma once
// Where the four programs' copies of the card library differ: data, chosen
// once at program start.
namespace cardlib {

struct CardLibProfile {
    // The session text is shown after the version line as well as at the end.
    bool showSessionTextAfterVersion = true;
    // The buffer-size line ends in "\r\n".
    bool bufferSizeLineEndsLine = true;
    // "Error allocating DMA buffer " is followed by the error number.
    bool dmaErrorWithNumber = false;
    // The register dump's mailbox status line has one blank before the dash
    // instead of eight.
    bool mailboxStatusOneBlank = false;
};

// VORNRecord.
constexpr CardLibProfile kRecordingProfile{true, true, false, false};
// VORNReplay: as VORNRecord, but the session text is shown only once, after
// the buffer-size line.
constexpr CardLibProfile kReplayProfile{false, true, false, false};
// VORNInterrupt and VORNCommand.
constexpr CardLibProfile kTestAndCommandProfile{false, false, true, true};

// The running program's profile (the recording programs' by default).
extern CardLibProfile g_cardLibProfile;

} // namespace cardlib
