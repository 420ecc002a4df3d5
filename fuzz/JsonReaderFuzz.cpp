// Feeds arbitrary bytes to the online client's reply path: bytes to text as the
// client reads a reply body, then the JSON reader into a "response" tree, and
// the tree into the binary form that the user file stores.

#include "services/API_Adaptor.h"
#include "shared/JsonToJuceReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = API_Adaptor::replyTextFromBytes (data, size);

    juce::ValueTree tree ("response");
    const bool parsed = JsonToJuceReader().parse (text, tree);

    // A refused reply never leaves anything behind in the caller's tree.
    if (! parsed && (tree.getNumProperties() != 0 || tree.getNumChildren() != 0))
        __builtin_trap();

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return 0;
}
