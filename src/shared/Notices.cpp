/*
 * Delivers user notices posted from any thread on the message thread. Off the message thread,
 * postNotice copies the UTF-8 text into a fixed lock-free ring. A NoticeCentre, built the first
 * time it is needed, drains that ring from its timer and hands each text to the installed sink, or
 * by default to the UI and a short record. On the message thread a notice is delivered at once,
 * after what is pending has been drained, so notices keep their order.
 */
#include "shared/Notices.h"

#include "shared/FrameworkLook.h"
#include "shared/SharedTicker.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>

namespace
{
/** A bounded multi-producer ring of fixed-size text records (each cell
    carries a sequence number, so producers and the consumer never lock). */
class NoticeRing
{
public:
    NoticeRing() noexcept
    {
        // Cell i starts with sequence i, which marks it free for the producer at position i.
        for (size_t i = 0; i < (size_t) Notices::ringSize; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Any thread; false (notice dropped) when the ring is full. */
    bool push (const char* utf8) noexcept
    {
        auto pos = enqueuePos.load (std::memory_order_relaxed);
        Cell* cell = nullptr;

        for (;;)
        {
            // With 64 cells, cell 5 holds sequence 5 and is free for position 5. A producer claims
            // it and publishes 6; the consumer at position 5 sees 6 == 5 + 1, reads the text and
            // stores 69, which frees the cell for position 69. A sequence smaller than the
            // position means the cell still holds last lap's unread text, so the ring is full.
            cell = &cells[pos & mask];
            const auto seq = cell->sequence.load (std::memory_order_acquire);
            const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) pos;

            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                // Another producer took this position, so retry from the current one.
                pos = enqueuePos.load (std::memory_order_relaxed);
            }
        }

        std::strncpy (cell->text, utf8, sizeof (cell->text) - 1);
        cell->text[sizeof (cell->text) - 1] = 0;
        // The sequence is released only after the copy, so the consumer never reads a half-written
        // text.
        cell->sequence.store (pos + 1, std::memory_order_release);
        return true;
    }

    /** Consumer (message thread); false when empty. */
    bool pop (char* dest, size_t destSize) noexcept
    {
        auto pos = dequeuePos.load (std::memory_order_relaxed);
        Cell* cell = nullptr;

        for (;;)
        {
            cell = &cells[pos & mask];
            const auto seq = cell->sequence.load (std::memory_order_acquire);
            const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) (pos + 1);

            if (diff == 0)
            {
                if (dequeuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = dequeuePos.load (std::memory_order_relaxed);
            }
        }

        std::strncpy (dest, cell->text, destSize - 1);
        dest[destSize - 1] = 0;
        cell->sequence.store (pos + (size_t) Notices::ringSize, std::memory_order_release);
        return true;
    }

private:
    static constexpr size_t mask = (size_t) Notices::ringSize - 1;
    static_assert ((Notices::ringSize & (Notices::ringSize - 1)) == 0, "ring size must be a power of two");

    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        char text[Notices::maxNoticeLength + 1] = {};
    };

    Cell cells[Notices::ringSize];
    std::atomic<size_t> enqueuePos { 0 }, dequeuePos { 0 };
};

NoticeRing ring;

constexpr int maxRecorded = 32;

/** Delivers ring notices on the message thread and holds the sink. */
class NoticeCentre : private juce::Timer,
                     public juce::DeletedAtShutdown
{
public:
    NoticeCentre() { SharedTicker::housekeeping().add (*this); }
    ~NoticeCentre() override
    {
        SharedTicker::housekeeping().remove (*this);
        // Cleared so that a get after the shutdown deletion builds a new centre instead of using
        // the deleted one.
        instance.store (nullptr);
    }

    static NoticeCentre& get()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        auto* centre = instance.load();
        // Built on first use on the message thread; its constructor registers it with the
        // housekeeping ticker.
        if (centre == nullptr)
        {
            centre = new NoticeCentre();
            instance.store (centre);
        }
        return *centre;
    }

    void deliver (const juce::String& text)
    {
        // An installed sink replaces the default entirely, so nothing is shown or recorded.
        if (sink)
        {
            sink (text);
            return;
        }

        // Default: keep a short record, and show the notice through the
        // user interface when one is registered.
        FrameworkLook::showNotice (text);
        recorded.add (text);
        // Keeps the newest 32 notices and drops from the front.
        while (recorded.size() > maxRecorded)
            recorded.remove (0);
    }

    void flush()
    {
        char buffer[Notices::maxNoticeLength + 1];
        while (ring.pop (buffer, sizeof (buffer)))
            deliver (juce::String::fromUTF8 (buffer));
    }

    Notices::Sink sink;
    juce::StringArray recorded;

private:
    void timerCallback() override { flush(); }

    static std::atomic<NoticeCentre*> instance;
};

std::atomic<NoticeCentre*> NoticeCentre::instance { nullptr };

void postNotice (const char* utf8)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        auto& centre = NoticeCentre::get();
        centre.flush(); // keep the order of notices posted earlier elsewhere
        centre.deliver (juce::String::fromUTF8 (utf8));
        return;
    }

    // The result is ignored, so a notice posted while the ring is full is lost.
    ring.push (utf8);
}
} // namespace

void showDisplayMessage (const juce::String& text)
{
    char buffer[Notices::maxNoticeLength + 1];
    // Texts longer than maxNoticeLength bytes are cut to fit the buffer.
    text.copyToUTF8 (buffer, sizeof (buffer));
    postNotice (buffer);
}

void showDisplayMessage (const char* text)
{
    // A null text is posted as an empty notice.
    postNotice (text != nullptr ? text : "");
}

Notices::Sink Notices::setSink (Sink newSink)
{
    auto& centre = NoticeCentre::get();
    auto previous = std::move (centre.sink);
    centre.sink = std::move (newSink);
    // Returning the old sink lets a caller put it back later.
    return previous;
}

void Notices::flushPending()
{
    NoticeCentre::get().flush();
}

void Notices::startDelivery()
{
    // Building the centre is enough, because its constructor registers the timer.
    NoticeCentre::get();
}

juce::StringArray Notices::getRecorded()
{
    return NoticeCentre::get().recorded;
}

void Notices::clearRecorded()
{
    NoticeCentre::get().recorded.clear();
}
