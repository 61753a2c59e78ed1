#pragma once
// The framing that an E1 line into the card carries.
namespace cardsim {

enum class LineFraming { None, G704, EtiNi, StiNi, EtiNa, StiNa };

} // namespace cardsim
