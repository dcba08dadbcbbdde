/*
 * Takes the stored problems and shows their text in one popup, or nothing when there are none.
 */
#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "records/unreadableFiles.h"

void MainWindow::startupProblemsPopup()
{
    guarded(Recording::Logged, [&] {
        const QList<unreadable::Problem> problems = unreadable::takeProblems();
        if (!problems.isEmpty())
            errorPopup(unreadable::problemsText(problems));
    });
}
