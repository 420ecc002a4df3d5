#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace shelltest
{
/** Sends `request` to 127.0.0.1:`port` as a browser does and returns the
    whole reply (empty when the connection was closed without one). */
inline juce::String browserRequest (int port, const juce::String& request)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 10000))
        return "<no connection>";
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::MemoryBlock replyBytes;
    char buffer[2048];
    for (;;)
    {
        if (socket.waitUntilReady (true, 30000) != 1)
            break;
        const int n = socket.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            break;
        replyBytes.append (buffer, (size_t) n);
    }
    return replyBytes.toString();
}

/** The first of a block of six free loopback ports (taken and released
    here); -1 when there is none. */
inline int findFreePorts()
{
    for (int base = 20000 + juce::Random::getSystemRandom().nextInt (20000); base < 60000; base += 7)
    {
        std::vector<std::unique_ptr<juce::StreamingSocket>> probes;
        bool allFree = true;
        for (int p = base; p < base + 6 && allFree; ++p)
        {
            probes.push_back (std::make_unique<juce::StreamingSocket>());
            allFree = probes.back()->createListener (p, "127.0.0.1");
        }
        if (allFree)
            return base;
    }
    return -1;
}
} // namespace shelltest
