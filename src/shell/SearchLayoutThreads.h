/*
 * Two worker threads for SearchLayout. One runs a pending local search when its request flag is
 * set. The other drains a queue of service responses into parseResponseBackground. Each run does
 * one search or empties the queue and then returns, so the thread must be started again for later
 * work.
 */
#pragma once

#include "shell/SearchLayout.h"

/** Runs the local search, one pass per request, on a thread of its own. */
class SearchLayout::SearchThread : public juce::Thread
{
public:
    explicit SearchThread (SearchLayout& l) : juce::Thread ("Preset Search"), layout (l) {}

    void run() override
    {
        /* exchange(0) clears the request before searching. Several requests made before a run
           collapse into one pass, and a request made during the search stays set for the next run. */
        if (layout.pendingLocalSearch.exchange (0) != 0)
            layout.runLocalSearch();
    }

private:
    SearchLayout& layout;
};

/** Parses the service's replies, oldest first, off the message thread. */
class SearchLayout::OnlineResultsParser : public juce::Thread
{
public:
    explicit OnlineResultsParser (SearchLayout& l) : juce::Thread ("Online Results Parser"), layout (l) {}

    void add (const API_Adaptor::Response& response)
    {
        const juce::ScopedLock sl (lock);
        queue.add (response);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            API_Adaptor::Response next;
            {
                const juce::ScopedLock sl (lock);
                /* An empty queue ends run, so responses added afterwards wait until the thread is
                   started again. */
                if (queue.isEmpty())
                    return;
                /* The oldest response is taken and the lock is released before parsing, so add is
                   not held up by a long parse. */
                next = queue.removeAndReturn (0);
            }

            layout.parseResponseBackground (next);
        }
    }

    bool hasWaiting() const
    {
        const juce::ScopedLock sl (lock);
        return ! queue.isEmpty();
    }

private:
    SearchLayout& layout;
    juce::CriticalSection lock;
    juce::Array<API_Adaptor::Response> queue;
};
