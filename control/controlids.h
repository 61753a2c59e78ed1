#pragma once
// Item ids of the Command dialog (form 103).
namespace control {

constexpr int IDD_CONTROL = 103;

// Choices common to both streams.
constexpr int IDC_FRAMING_AUTO = 1018;
constexpr int IDC_FRAMING_MANUAL = 1019;
constexpr int IDC_IMPEDANCE_HIGH = 1024;
constexpr int IDC_IMPEDANCE_TERMINATE = 1025;

// Stream A.
constexpr int IDC_A_CLOCK_EXTERNAL = 1020;
constexpr int IDC_A_CLOCK_INTERNAL = 1021;
constexpr int IDC_A_OUTPUT_NORMAL = 1022;
constexpr int IDC_A_OUTPUT_INHIBIT = 1023;
constexpr int IDC_A_BYPASS_ON = 1026;
constexpr int IDC_A_BYPASS_OFF = 1027;
constexpr int IDC_A_ETI_NA = 1014;
constexpr int IDC_A_STI_NA = 1015;
constexpr int IDC_A_ETI_NI = 1042;
constexpr int IDC_A_STI_NI = 1043;
constexpr int IDC_A_UNFRAMED = 1044;
constexpr int IDC_A_G704 = 1045;
constexpr int IDC_A_LOWER = 1038;   // trackbar
constexpr int IDC_A_UPPER = 1039;   // trackbar

// Stream B.
constexpr int IDC_B_CLOCK_EXTERNAL = 1030;
constexpr int IDC_B_CLOCK_INTERNAL = 1031;
constexpr int IDC_B_OUTPUT_NORMAL = 1032;
constexpr int IDC_B_OUTPUT_INHIBIT = 1033;
constexpr int IDC_B_BYPASS_ON = 1036;
constexpr int IDC_B_BYPASS_OFF = 1037;
constexpr int IDC_B_ETI_NA = 1028;
constexpr int IDC_B_STI_NA = 1029;
constexpr int IDC_B_ETI_NI = 1046;
constexpr int IDC_B_STI_NI = 1047;
constexpr int IDC_B_UNFRAMED = 1048;
constexpr int IDC_B_G704 = 1049;
constexpr int IDC_B_LOWER = 1040;   // trackbar
constexpr int IDC_B_UPPER = 1041;   // trackbar

} // namespace control
