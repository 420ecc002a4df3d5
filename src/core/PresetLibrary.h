#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class API_Adaptor;
struct ApiResponse;

/**
    The processor's preset library: owns the processor's online client and
    takes up the client's stored replies, routing each to the part of the
    processor it concerns.

    It knows the processor only through the callbacks given at construction,
    so it can be built and tested on its own. Every callback is optional: a
    missing one drops what it would have received.

    Threads: construction and destruction on the message thread;
    `handleReplies` on the message thread only (the caller hops there).
*/
class PresetLibrary
{
public:
    /** What the library needs from the processor. Each is called on the
        message thread, from `handleReplies`. */
    struct Callbacks
    {
        /** The signed-in user's account record arrived (has an "email"). */
        std::function<void (const juce::ValueTree& userInfo)> mergeUserInfo;
        /** A pack record arrived for `packName` (never empty). */
        std::function<void (const juce::String& packName, const juce::ValueTree& packInfo)> updatePackRecord;
        /** A preset record of the service arrived (named, with an "id"). */
        std::function<void (const juce::ValueTree& preset)> updatePresetRecord;
        /** The current asset's id, -1 when none. */
        std::function<int()> getAssetId;
        /** The current preset's service id, -1 when none. */
        std::function<int()> getCurrentPresetId;
        /** A clip record of the service arrived for the current asset. */
        std::function<void (const juce::ValueTree& info)> updateAssetInfo;
        /** A purchase went through: the user's new balance. */
        std::function<void (const juce::var& balance)> setBalance;
        std::function<void (bool owned)> setAssetOwned;
        std::function<void (bool owned)> setPresetOwned;
        /** A short message for the user ("Preset Saved"). */
        std::function<void (const juce::String& text)> showMessage;
        /** A download finished into this local file. */
        std::function<void (const juce::File& file)> fileDownloaded;
        /** The product's own look at a handled reply and at a finished download. */
        std::function<void (const ApiResponse& reply)> forwardReply;
        std::function<void (const ApiResponse& reply)> forwardDownload;
    };

    /** Message thread. Makes the client (its thread is not started). */
    explicit PresetLibrary (Callbacks callbacks);
    /** Message thread. Destroys the client (stopping its thread). */
    ~PresetLibrary();

    /** The online client this library owns (lives as long as the library). */
    API_Adaptor& getClient() noexcept { return *client; }

    /** Takes every stored reply of the client, newest first, and routes it:
        a reply with an "error_message" is dropped; the user info, pack,
        preset, clip info, purchase and upload replies update what they
        concern; a finished download is handed on. A reply without usable
        content changes nothing and holds up no reply behind it. Message
        thread only. */
    void handleReplies();

private:
    /** A purchase reply (preset or clip): the new balance and what is now owned. */
    void handlePurchase (const ApiResponse& reply);

    Callbacks callbacks;
    std::unique_ptr<API_Adaptor> client;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLibrary)
};
