#pragma once

/** X errors of the plug-in's own display connection, kept from the host.

    On Linux JUCE talks to the X server over a connection of its own, but the
    handler Xlib calls for an error is one for the whole process, and inside
    a host it is the host's: JUCE installs its own only in an application of
    its own. A GTK 2 host (Ardour) ends the process on any error it did not
    ask to trap, on any connection. Requests of the plug-in can fail without
    any fault of its own: the host destroys its window, and with it the
    editor's window inside, whenever it likes, and a request naming either
    (JUCE walking up from a window, destroying its own, the editor measuring
    the room the host gives it) then fails with BadWindow. The host must not
    die of that.

    `keepFromHost` puts a handler in front of the process's present one. It
    takes every error of JUCE's connection (they are counted, nothing more:
    the request that failed returns its failure to its caller, as without a
    handler) and hands any other connection's error to the handler that was
    there. It may be called any number of times; a handler put in front of
    it later (the host resetting its own) is put behind it again. When the
    library unloads, the handler it displaced is put back if this one is
    still the process's.

    Message thread. Nothing on systems other than X11, or in an application
    of JUCE's own (whose handler already takes every error). */
namespace OwnDisplayErrors
{
/** Puts the handler in front, for JUCE's connection as it is now (a new
    one after JUCE shut down and started again included). Does nothing
    without a display. */
void keepFromHost();

/** Errors of JUCE's connection the handler has taken since the process
    started. */
int numKept();
} // namespace OwnDisplayErrors
