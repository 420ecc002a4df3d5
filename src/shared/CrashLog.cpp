#include "shared/CrashLog.h"

#include "shared/SharedHeader.h"

void writeCrashLog (void*)
{
    const auto text = juce::SystemStats::getStackBacktrace().trim();

    if (text.isEmpty())
        return;

    const auto log = userAppFolder.getChildFile ("crashLog");
    log.deleteFile();
    log.create();
    log.appendText (text, false, false, "\r\n");
}

void extractPendingArchives()
{
}
