#pragma once

#include <QString>

class MainWindow;

namespace adddialog {

// After the add dialog's listen found nothing on `port`: is a unit's bootloader there? If one
// answers, the dialog's advice line says so and the log keeps it. The question runs on a thread
// of its own, once the listen has let the port go.
void askPortForBootloader(MainWindow& window, const QString& port);

} // namespace adddialog
