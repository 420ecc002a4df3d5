#pragma once

/** Crash handler: writes the current thread's stack backtrace (trimmed, CR LF
    line ends, 8-bit text) to userAppFolder / "crashLog", replacing an older
    log. An empty backtrace writes nothing. The argument is what JUCE's crash
    hook passes and is not used. Runs on the crashing thread. */
void writeCrashLog (void* platformInfo = nullptr);

/** Start-up duty for the "*.zip" archives in the per-user root and the update
    folder. Not built yet: it leaves both untouched. Runs while the shared data
    object is built. */
void extractPendingArchives();
