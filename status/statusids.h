#pragma once
// Item ids of the Stream Status dialog (form 101), the card About dialog
// (form 131) and the program About box (form 100).
namespace status {

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_STATUS = 101;
constexpr int IDD_CARDABOUT = 131;

// Stream Status: texts.
constexpr int IDC_IMPEDANCE_MODE_LABEL = 1005;
constexpr int IDC_STREAM_A_GROUP = 1007;
constexpr int IDC_STREAM_B_GROUP = 1008;
constexpr int IDC_IMPEDANCE_VALUE = 1049;   // "75", never written
constexpr int IDC_A_REMAINING = 1051;
constexpr int IDC_B_REMAINING = 1048;
constexpr int IDC_A_FRAMING_TYPE = 1096;
constexpr int IDC_B_FRAMING_TYPE = 1097;

// Stream Status: LEDs common to both streams.
constexpr int IDC_LED_IO_ISOLATED = 1050;   // never set
constexpr int IDC_LED_AUTOFRAME = 1052;

// Stream Status: stream A LEDs.
constexpr int IDC_LED_A_TRIGGER = 1061;
constexpr int IDC_LED_A_RESET = 1062;
constexpr int IDC_LED_A_FULL = 1063;
constexpr int IDC_LED_A_HALF = 1064;
constexpr int IDC_LED_A_EMPTY = 1065;
constexpr int IDC_LED_A_ACTIVE = 1066;
constexpr int IDC_LED_A_ETOE = 1067;
constexpr int IDC_LED_A_RECORD = 1068;
constexpr int IDC_LED_A_ALARM = 1069;
constexpr int IDC_LED_A_G704 = 1070;
constexpr int IDC_LED_A_F0 = 1071;
constexpr int IDC_LED_A_INTCLK = 1072;
constexpr int IDC_LED_A_OUTPUT = 1073;
constexpr int IDC_LED_HIGHZ = 1074;
constexpr int IDC_LED_A_SIGNAL = 1075;
constexpr int IDC_LED_A_AIS = 1076;
constexpr int IDC_LED_A_FRAME = 1077;
constexpr int IDC_LED_A_F1 = 1095;

// Stream Status: stream B LEDs.
constexpr int IDC_LED_B_TRIGGER = 1078;
constexpr int IDC_LED_B_RESET = 1079;
constexpr int IDC_LED_B_FULL = 1080;
constexpr int IDC_LED_B_HALF = 1081;
constexpr int IDC_LED_B_EMPTY = 1082;
constexpr int IDC_LED_B_ACTIVE = 1083;
constexpr int IDC_LED_B_ETOE = 1084;
constexpr int IDC_LED_B_RECORD = 1085;
constexpr int IDC_LED_B_F1 = 1086;
constexpr int IDC_LED_B_G704 = 1087;
constexpr int IDC_LED_B_F0 = 1088;
constexpr int IDC_LED_B_INTCLK = 1089;
constexpr int IDC_LED_B_OUTPUT = 1090;
constexpr int IDC_LED_B_HIGHZ = 1091;       // VORNCommand only, never set
constexpr int IDC_LED_B_SIGNAL = 1092;
constexpr int IDC_LED_B_AIS = 1093;
constexpr int IDC_LED_B_FRAME = 1094;

// Card About dialog.
constexpr int IDC_CARD_NUMBER = 1056;
constexpr int IDC_CARD_VERSION = 1057;
constexpr int IDC_CARD_REVISION = 1058;

} // namespace status
