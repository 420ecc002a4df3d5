/*
 * Runs jalv.gtk3 with the plug-in against a private JACK server with the dummy back end, inside a
 * fresh folder that stands in for the home and data directories, then finds jalv's X windows and
 * asks the window manager to move, resize or close them. The constructor makes the folders, start
 * launches JACK and then jalv with an environment pointing into them, and stop, which the
 * destructor also calls, ends jalv before JACK. findWindows underlies waitForEditorWindow,
 * askWindowManager and findFrame. The settings file in the user data root can be written before
 * start and read after stop.
 */
#include "plugin/JalvSession.h"

#include "eq_editor/OrvaneEditor.h"
#include "shared/SafeValueTreeReader.h"
#include "shell/AP_Layout.h"
#include "support/TestEnvironment.h"

#include <unistd.h>

#include <utility>

#include "plugin/HostedPlugins.h"
#include "plugin/LoadedXlib.h"

namespace hosted
{
// The pid in the server name keeps concurrent test processes from sharing a JACK server, and the
// folder is a new one each time.
JalvSession::JalvSession (const juce::String& name)
    : folder (orvane::test::getTestRoot().getNonexistentChildFile ("jalv-" + name, {}, false)),
      serverName ("orvane-jalv-" + name + "-" + juce::String (::getpid()))
{
    // These are the folders that start hands to jalv through HOME, XDG_CONFIG_HOME and the two
    // data roots.
    for (const auto* path : { "home/.config", "user-data", "common-data" })
        folder.getChildFile (path).createDirectory();
}

JalvSession::~JalvSession()
{
    stop();
}

juce::File JalvSession::findJalv()
{
    return findProgram ("jalv.gtk3");
}

bool JalvSession::start (const juce::StringArray& arguments)
{
    const auto jalv = findJalv();
    // findProgram yields a default File when jalv.gtk3 is not found.
    if (jalv == juce::File())
    {
        problem = "needs jalv.gtk3 (.ci/packages)";
        return false;
    }

    // JACK must be running first: JACK_NO_START_SERVER keeps jalv from starting a server of its
    // own.
    jack = std::make_unique<DummyJackServer> (serverName, folder);
    if (! jack->isReady())
    {
        problem = "no JACK server with the dummy back end could be started";
        return false;
    }

    juce::StringPairArray environment;
    for (const auto& [variable, path] : { std::pair { "HOME", "home" },
                                          { "XDG_CONFIG_HOME", "home/.config" },
                                          { "ORVANE_USER_DATA_ROOT", "user-data" },
                                          { "ORVANE_COMMON_DATA_ROOT", "common-data" } })
        environment.set (variable, folder.getChildFile (path).getFullPathName());
    // jalv finds the bundle by the plug-in's URI on LV2_PATH, so this points at the folder holding
    // the bundle.
    environment.set ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName());
    environment.set ("JACK_DEFAULT_SERVER", jack->getName());
    environment.set ("JACK_NO_START_SERVER", "1");

    juce::StringArray command { jalv.getFullPathName() };
    command.addArray (arguments);
    command.add (ORVANE_LV2_URI);

    host = std::make_unique<ChildProgram> (command, environment, folder.getChildFile ("jalv.log"));
    if (! host->started())
    {
        problem = "jalv.gtk3 could not be started";
        return false;
    }
    return true;
}

ScreenWindow JalvSession::waitForEditorWindow (int timeoutMs)
{
    ScreenWindow editor;
    // Without a started jalv, the result has id 0.
    if (host == nullptr)
        return editor;

    // JUCE's own window, which holds no window (jalv's windows around it
    // do). Picking by size alone could take jalv's own window while the
    // editor's is not shown yet or not yet at its size.
    waitUntil (
        [&]
        {
            editor = findWindows().editor;
            // The editor's window counts only once it is at least the design content plus header
            // in size; a smaller candidate is dropped and the wait goes on.
            if (editor.bounds.getWidth() < OrvaneEditor::defaultWidth
                || editor.bounds.getHeight() < OrvaneEditor::defaultHeight + AP_Layout::headerHeight)
                editor = {};
            // The wait also ends when jalv exits, returning id 0 instead of waiting out the
            // timeout.
            return editor.id != 0 || ! host->isRunning();
        },
        timeoutMs);
    return editor;
}

JalvSession::Windows JalvSession::findWindows()
{
    // topLevel is the largest viewable window of jalv's process, editor the largest with no child
    // windows, and editorArea that editor's parent in root coordinates. Every field stays empty
    // (id 0) when there is no host or no display.
    Windows found;
    if (host == nullptr)
        return found;

    LoadedXlib x;
    auto* display = x.load() ? x.openDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return found;

    const auto size = [] (const ScreenWindow& w) { return w.bounds.getWidth() * w.bounds.getHeight(); };
    ::Window editorParent = 0;

    for (const auto& w : findWindowsOfProcess (host->getPid()))
    {
        if (! w.viewable)
            continue;
        if (found.topLevel.id == 0 || size (w) > size (found.topLevel))
            found.topLevel = w;

        // JUCE draws into its window itself: no window lies inside it.
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // A window whose tree can't be queried is neither the editor nor its parent, but it can
        // still be the top level.
        if (x.queryTree (display, (::Window) w.id, &root, &parent, &children, &count) == 0)
            continue;
        if (children != nullptr)
            x.free (children);
        if (count == 0 && (found.editor.id == 0 || size (w) > size (found.editor)))
        {
            found.editor = w;
            editorParent = parent;
        }
    }

    XWindowAttributes attributes {};
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    // editorArea is set only when the parent's attributes and its position on the root both come
    // back; its viewable flag comes from the parent's map state.
    if (editorParent != 0 && x.getWindowAttributes (display, editorParent, &attributes) != 0
        && x.translateCoordinates (display, editorParent, x.defaultRootWindow (display), 0, 0, &rootX, &rootY, &child))
        found.editorArea = { (unsigned long) editorParent,
                             { rootX, rootY, attributes.width, attributes.height },
                             attributes.map_state == IsViewable };

    x.closeDisplay (display);
    return found;
}

// Sends an EWMH client message about jalv's top-level window to the root window. True means only
// that it was sent, not that the window manager acted on it.
bool JalvSession::askWindowManager (const char* messageType, const std::array<long, 5>& data)
{
    const auto topLevel = findWindows().topLevel;
    LoadedXlib x;
    auto* display = topLevel.id != 0 && x.load() ? x.openDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) topLevel.id;
    event.xclient.message_type = x.internAtom (display, messageType, False);
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    x.sendEvent (display, x.defaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    // Flushes the event to the server before the display closes.
    x.sync (display, False);
    x.closeDisplay (display);
    return true;
}

bool JalvSession::resizeWithWindowManager (juce::Point<int> size, int timeoutMs)
{
    // At the top left of the screen, so that the whole window can be
    // captured.
    const long flags = StaticGravity | (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11) | (2L << 12);
    if (! askWindowManager ("_NET_MOVERESIZE_WINDOW", { flags, 0, 0, size.x, size.y }))
        return false;

    // Waits for the top level to settle at the asked size, as takesSize judges it.
    return waitUntil (
        [&]
        {
            return takesSize (findWindows().topLevel.bounds, size);
        },
        timeoutMs);
}

// The window fits within size and matches it on at least one side: for 1200 x 675, bounds of 1200
// x 650 pass, but 1180 x 650 does not.
bool JalvSession::takesSize (juce::Rectangle<int> bounds, juce::Point<int> size)
{
    return bounds.getWidth() <= size.x && bounds.getHeight() <= size.y
           && (bounds.getWidth() == size.x || bounds.getHeight() == size.y);
}

bool JalvSession::moveWithWindowManager (juce::Point<int> topLeft, int timeoutMs, std::optional<juce::Point<int>> size)
{
    // The frame's corner (north-west gravity), as a drag of the title bar
    // moves it: the window manager keeps the window there when it grows,
    // which it doesn't for a place given with static gravity.
    const long flags =
        NorthWestGravity | (1L << 8) | (1L << 9) | (size.has_value() ? (1L << 10) | (1L << 11) : 0) | (2L << 12);
    if (! askWindowManager ("_NET_MOVERESIZE_WINDOW", { flags, topLeft.x, topLeft.y, size.has_value() ? size->x : 0,
                                                        size.has_value() ? size->y : 0 }))
        return false;

    return waitUntil (
        [&]
        {
            // Compared against the frame's corner, not the client window's, since the north-west
            // gravity places the frame there.
            return findFrame().getPosition() == topLeft
                   && (! size.has_value() || takesSize (findWindows().topLevel.bounds, *size));
        },
        timeoutMs);
}

juce::Rectangle<int> JalvSession::findFrame()
{
    const auto topLevel = findWindows().topLevel;
    LoadedXlib x;
    auto* display = topLevel.id != 0 && x.load() ? x.openDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return {};

    // The window manager's frame is the ancestor that is the root's child.
    ::Window root = 0, parent = 0, outer = (::Window) topLevel.id, *children = nullptr;
    unsigned int count = 0;
    while (x.queryTree (display, outer, &root, &parent, &children, &count) != 0)
    {
        if (children != nullptr)
            x.free (children);
        if (parent == 0 || parent == root)
            break;
        outer = parent;
    }

    XWindowAttributes attributes {};
    juce::Rectangle<int> frame;
    if (x.getWindowAttributes (display, outer, &attributes) != 0)
        frame = { attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                  attributes.height + 2 * attributes.border_width };
    x.closeDisplay (display);
    return frame;
}

juce::Rectangle<int> JalvSession::findWorkArea()
{
    LoadedXlib x;
    auto* display = x.load() ? x.openDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return {};

    juce::Rectangle<int> area;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Reads only the first four values, the work area of the first desktop as x, y, width and
    // height.
    if (x.getWindowProperty (display, x.defaultRootWindow (display), x.internAtom (display, "_NET_WORKAREA", False), 0,
                             4, False, AnyPropertyType, &type, &format, &items, &remaining, &data)
            == Success
        && data != nullptr)
    {
        const auto* values = reinterpret_cast<const long*> (data);
        // Xlib returns 32-bit format data as longs. With fewer than four items the area stays
        // empty.
        if (items >= 4 && format == 32)
            area = { (int) values[0], (int) values[1], (int) values[2], (int) values[3] };
        x.free (data);
    }
    x.closeDisplay (display);
    return area;
}

void JalvSession::writeProductSettings (const juce::ValueTree& settings) const
{
    const auto file = getUserDataRoot().getChildFile ("Settings/Orvane EQ.settings");
    file.getParentDirectory().createDirectory();
    // Deleting the file first keeps a longer old file from leaving its tail after a shorter tree.
    // If the file can't be opened, nothing is written.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        settings.writeToStream (out);
}

bool JalvSession::closeWithWindowManager (int timeoutMs)
{
    // The data holds a timestamp and source indication 2 (a user).
    if (host == nullptr || ! askWindowManager ("_NET_CLOSE_WINDOW", { CurrentTime, 2, 0, 0, 0 }))
        return false;

    // Success means jalv's process has exited within the timeout.
    return waitUntil ([this] { return ! host->isRunning(); }, timeoutMs);
}

juce::ValueTree JalvSession::readProductSettings() const
{
    return SafeValueTreeReader::readFromFile (getUserDataRoot().getChildFile ("Settings/Orvane EQ.settings"));
}

void JalvSession::stop (int graceMs)
{
    // jalv, a JACK client, is stopped before its server. Both pointers end up null, so a second
    // call finds nothing left to stop.
    if (host != nullptr)
        host->stop (graceMs);
    host.reset();
    jack.reset();
}
} // namespace hosted
