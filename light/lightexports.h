#pragma once
// The entry points of the light control server, the only symbols the library
// exports. Containers reach them by name through dlsym (embed/embed.h gives
// their types); everything else in the library is hidden.
#include "embed/embed.h"

#define LIGHT_EXPORT extern "C" __attribute__((visibility("default")))

LIGHT_EXPORT embed::HRESULT DllRegisterServer();
LIGHT_EXPORT embed::HRESULT DllUnregisterServer();
LIGHT_EXPORT embed::HRESULT DllGetClassObject(const char* clsid, embed::IClassFactory** factory);
LIGHT_EXPORT embed::HRESULT DllCanUnloadNow();

// The library's version record, "key=value" lines: FileVersion and
// ProductVersion 1.0.0.1, OriginalFilename "Light.ocx", and the descriptions.
LIGHT_EXPORT const char* DllGetVersionRecord();
using DllGetVersionRecordFn = const char* (*)();
