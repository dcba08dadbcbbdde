#pragma once

#include <QMap>
#include <QString>

// The main window's state that a poll reads and changes; the window holds one, and its
// handlers of modes, manual GPS, the second pyranometer and adding instruments share it.
struct DashboardState {
    QString STATUS_FLAGS;
    QString mode;
    bool demoMode = false;
    bool manualGPSMode = false;
    QString addingCheckpoint;
    QMap<QString, bool> editingFlagsDict;
    QMap<QString, int> editingTimersDict;
    int modeUpdatingCount = 0;
    int changeManualToStopCount = 0;
    int manualGPSTransitionTimer = 0;
    bool startingManualGPS = false;
    bool updatePyr2StatFlag = false;
    bool changingPyr2Check = false;
};
