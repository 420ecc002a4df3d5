#pragma once

#include <juce_core/juce_core.h>

class LibraryManager;

/** Reads the stored content catalogue once at start-up ("Library Reader"),
    then sets the manager's `loaded` flag and sends a change message.

    Owned by its manager, which stops it (cooperatively: the reader looks at
    `threadShouldExit` between files) before it goes. */
class LibraryReader : public juce::Thread
{
public:
    explicit LibraryReader (LibraryManager& manager);
    ~LibraryReader() override;

    void run() override;

private:
    LibraryManager& manager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryReader)
};
