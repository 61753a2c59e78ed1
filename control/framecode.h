#pragma once
// The frame-code triple of each stream in control word 2: bits G704, F0 and
// F1. F1 set: a DAB transport framing (ETI or STI); F0 set: STI rather than
// ETI; G704 set: carried in G.704 frames (network adapted). F0 without F1 is
// never written by the host and matches no code.
#include <cstdint>
#include <optional>

namespace control {

enum class Stream { A, B };

enum class FrameCode { EtiNa, StiNa, EtiNi, StiNi, Unframed, G704 };

// The stream's three frame-code bits together.
uint32_t FrameCodeMask(Stream stream);
// The stream's frame-code bits for a code (other bits 0).
uint32_t FrameCodeBits(Stream stream, FrameCode code);
// The code that a control word 2 (or its echo) carries for a stream; none
// for F0 set with F1 clear.
std::optional<FrameCode> DecodeFrameCode(Stream stream, uint32_t controlWord2);

// The Command dialog's Frame Code button of a stream for a code, and back.
int FrameCodeButton(Stream stream, FrameCode code);
std::optional<FrameCode> FrameCodeOfButton(Stream stream, int buttonId);

} // namespace control
