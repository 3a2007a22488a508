#pragma once
// The process seams of the window program: as the default ones, except that a message box shown
// while no main dialog exists is a real window (an OK box without owner) instead of a line on the
// standard error stream. Any thread may show one; a worker waits until it has been answered.
#include "KivoPatcher/App/AppSeams.h"

class QtAppSeams : public DefaultAppSeams
{
public:
    void MessageBox(const Vollum::String& caption, const Vollum::String& text) override;
};
