#pragma once

#include <QString>
#include <functional>

class gridLayout;

// The system-status popup of the instrument page's info button: every status flag the instrument
// reports, one a line, when they are too many for the status field. The main window's
// statusFlagsPopup runs it with the kit's runPopup; Close calls statusFlags_close.
gridLayout* buildStatusFlagsLayout(const QString& statusFlags, std::function<void()> onClose);
