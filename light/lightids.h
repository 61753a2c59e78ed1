#pragma once
// The fixed identifiers of the light control server: its two classes, its
// type library and the strings it registers under. Forms of the programs place
// the control by kClsidLightCtrl, so these never change.
#include <cstdint>

namespace light {

inline constexpr const char* kClsidLightCtrl = "{3F6A82E3-9121-431C-BD55-B12C8F9D354D}";
inline constexpr const char* kClsidLightPropPage = "{401ADA09-9512-48CD-9F2C-56AEC0802B28}";
inline constexpr const char* kProgIdLightCtrl = "LIGHT.LightCtrl.1";
inline constexpr const char* kProgIdLightPropPage = "LIGHT.LightPropPage.1";

inline constexpr const char* kLibIdLightLib = "{B786F39E-B2C9-4808-A951-9C0057E67389}";
inline constexpr const char* kLightLibVersion = "1.0";
inline constexpr const char* kIidDLight = "{93E3F266-1B79-4E60-985B-70478DC897E1}";
inline constexpr const char* kIidDLightEvents = "{79FBC7B7-CC25-4948-934A-EF4E2A6AF0FB}";

// String resources 1, 2 and 200.
inline constexpr const char* kIdsLightCtrl = "Light Control";
inline constexpr const char* kIdsLightPropPage = "Light Property Page";
inline constexpr const char* kIdsLightPropPageCaption = "General";

inline constexpr const char* kThreadingModel = "Apartment";

// OLEMISC_ACTIVATEWHENVISIBLE 0x100 | OLEMISC_SETCLIENTSITEFIRST 0x20000 |
// OLEMISC_INSIDEOUT 0x80 | OLEMISC_CANTLINKINSIDE 0x10 | OLEMISC_RECOMPOSEONRESIZE 0x1
inline constexpr uint32_t kLightMiscStatus = 0x20191;

// Dispatch ids of _DLight.
inline constexpr int32_t kDispIdState = 1;

// Persistence version of the control: major 1, minor 0.
inline constexpr uint32_t kLightPersistVersion = 0x00010000;

} // namespace light
