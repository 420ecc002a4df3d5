#pragma once

#include <juce_core/juce_core.h>

/** Crash handler: writes the current thread's stack backtrace (trimmed, CR LF
    line ends, 8-bit text) to userAppFolder / "crashLog", replacing an older
    log. An empty backtrace writes nothing. The argument is what JUCE's crash
    hook passes and is not used. Runs on the crashing thread. */
void writeCrashLog (void* platformInfo = nullptr);

/** Installs `writeCrashLog` as the process's crash handler, in the standalone
    application only.

    A crash handler is process-wide: inside a host it would replace the host's
    own crash handling (and JUCE's handler ends the process with SIGKILL), so a
    plug-in never installs one; the log belongs to the standalone application.
    Also skipped when the environment variable "ORVANE_NO_CRASH_HANDLER" is set
    (test processes, where it would hide the test runner's own report).
    Returns true when the handler was installed. Called while the shared data
    object is built. */
bool installCrashHandler();

/** Unpacks a content archive into `root` (the per-user data root).

    Only content may arrive this way: every entry must lie in one of the
    content folders "Presets", "Samples" or "Downloads" below `root`; an entry
    anywhere else (the root itself, "Settings", the plug-in list, the crash
    log), a symbolic link, a ".." component, an absolute name, or an archive
    larger than its bounds makes the whole archive refused before anything is
    written. Existing files are replaced by the archive's versions.
    Returns ok when every entry was unpacked. Any thread. */
juce::Result unpackContentArchive (const juce::File& archive, const juce::File& root);

/** Start-up duty for the per-user root: every file directly in it whose
    extension is exactly ".zip" is unpacked with `unpackContentArchive` and then
    deleted, so later starts don't overwrite the user's edits with it again. An
    archive that can't be opened or unpacked is left where it is and reported
    with the notice "Install Failed". Then every file directly in the update
    folder is deleted (sub-folders stay). Runs while the shared data object is
    built. */
void extractPendingArchives();
