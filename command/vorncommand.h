#pragma once
// VORNCommand: opens the card, edits its stream settings through the
// Command dialog and shows its status; it moves no stream data. Everything
// that sets it apart from the other programs is its profile.
#include "frame/programapp.h"

class CVORNCommandApp : public frame::CProgramApp {
public:
    CVORNCommandApp();
};
