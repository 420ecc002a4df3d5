// Feeds bytes to the EQ exactly as JUCE's VST3 wrapper hands a host's chunk
// over (the component state the host stored, JUCE's trailer included), lets
// the load-save thread apply what they hold, and writes the state back.
// The seed corpus holds chunks as the built VST3 wrote them.
//
// The property checked on every input: it is refused and the state stays
// byte for byte as it was, or it is applied whole, leaving every parameter in
// range and a state that comes back unchanged from a save and load.

#include "FuzzSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "parameters/HostParameter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unistd.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
// Kept for the life of the process (never torn down: libFuzzer ends with exit()).
juce::ScopedJuceInitialiser_GUI* juceInit = nullptr;
InternalPlugin* eq = nullptr;

/** JuceVST3Component::setStateInformation of JUCE 7.0.5, step by step: the
    trailer it appends when saving is found by its magic text at the end, its
    size field is subtracted, and JUCE's own part of it is parsed only when
    the processor has no bypass parameter of its own. */
void handOverAsTheVst3WrapperDoes (juce::AudioProcessor& processor, const void* data, int sizeAsInt)
{
    static const char* const magic = "JUCEPrivateData";
    auto size = (juce::uint64) sizeAsInt;
    const auto magicSize = std::strlen (magic);

    if ((size_t) size >= magicSize + sizeof (juce::int64))
    {
        auto* buffer = static_cast<const char*> (data);

        const juce::String found (juce::CharPointer_UTF8 (buffer + size - magicSize), juce::CharPointer_UTF8 (buffer + size));

        if (found == magic)
        {
            juce::uint64 privateDataSize;
            std::memcpy (&privateDataSize, buffer + ((size_t) size - magicSize - sizeof (juce::uint64)), sizeof (juce::uint64));
            privateDataSize = juce::ByteOrder::swapIfBigEndian (privateDataSize);
            size -= privateDataSize + magicSize + sizeof (juce::uint64);

            // The wrapper reads its bypass tree from here with JUCE's own
            // reader, trusting the size field; a processor with a bypass
            // parameter of its own (the product inside a VST3 host) keeps
            // it from doing so.
            if (privateDataSize > 0 && processor.getBypassParameter() == nullptr)
                juce::ValueTree::readFromData (buffer + size, (size_t) static_cast<int> (privateDataSize));

            size -= sizeof (juce::uint64);
        }
    }

    if (size > 0)
    {
        const auto handedOver = static_cast<int> (size);

        // With some damaged size fields the wrapper's arithmetic hands over
        // more bytes than it holds (JUCE's own overrun, before any plug-in
        // code runs). Such inputs say nothing about the plug-in.
        if (handedOver > sizeAsInt)
            return;

        processor.setStateInformation (data, handedOver);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::moveDataRootsAway ("chunk");
    juceInit = new juce::ScopedJuceInitialiser_GUI();

    // The processor as the VST3 build makes it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    eq = dynamic_cast<InternalPlugin*> (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // Inside a VST3 host the processor has its own bypass parameter.
    return eq != nullptr && eq->getBypassParameter() != nullptr ? 0 : 1;
}

namespace
{
[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "HostChunkFuzz: %s\n", what.toRawUTF8());
    std::abort();
}

/** Every parameter the processor holds is within its current range, and what
    a host sees of it is a finite normalised value. */
void checkEveryParameterInRange (InternalPlugin& p)
{
    for (auto* hp : p.getParameters())
    {
        const auto v = hp->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            fail ("host value of " + hp->getName (64) + " out of range: " + juce::String (v));

        if (auto* host = dynamic_cast<HostParameter*> (hp))
            if (auto* param = host->getMidiParam())
            {
                const auto real = param->getRealValue();
                const auto range = param->getCurrentRange();
                const auto slack = 1.0e-4f * juce::jmax (1.0f, std::abs (range.start), std::abs (range.end));

                if (! std::isfinite (real) || real < range.start - slack || real > range.end + slack)
                    fail (param->getName (64) + " = " + juce::String (real) + " outside "
                          + juce::String (range.start) + ".." + juce::String (range.end));
            }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return 0;

    juce::MemoryBlock before;
    eq->getStateInformation (before);

    handOverAsTheVst3WrapperDoes (*eq, data, (int) size);
    fuzzsupport::waitForJobs (*eq);

    // Either the input was refused and the state is exactly what it was ...
    juce::MemoryBlock after;
    eq->getStateInformation (after);
    if (after == before)
        return 0;

    // ... or it was applied whole: every parameter in range, and the state it
    // gives survives a save and load unchanged (a mixture of old and new, or a
    // value that only settles on a second load, fails here).
    checkEveryParameterInRange (*eq);

    eq->setStateInformation (after.getData(), (int) after.getSize());
    fuzzsupport::waitForJobs (*eq);

    juce::MemoryBlock again;
    eq->getStateInformation (again);
    if (again != after)
        fail ("the applied state changed on a save and load round trip");

    return 0;
}
