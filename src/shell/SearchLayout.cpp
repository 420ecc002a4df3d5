/*
 * Builds the search half of the preset browser and routes its work between the message thread and
 * two worker threads. The constructor wires the search box, the two toggles and the result
 * columns, then runs a first search. startSearch clears the results under the single process-wide
 * lock, hands a local pass to the search thread and sends any online query through the adaptor.
 * changeListenerCallback sorts the adaptor's replies: downloaded files go to the processor, search
 * and pack replies go to the parser thread, and purchase replies mark items as owned. A 33 ms
 * timer repaints the spinner, serves pending local requests and stops once nothing runs.
 */
#include "shell/SearchLayout.h"

#include "core/InternalPlugin.h"
#include "services/LibraryManager.h"
#include "services/MySharedData.h"
#include "shared/SharedHeader.h"
#include "shell/PresetBrowserLayout.h"
#include "shell/SearchBox.h"
#include "shell/SearchCols.h"
#include "shell/SearchLayoutKeys.h"
#include "shell/SearchLayoutListIndex.h"
#include "shell/SearchLayoutThreads.h"
#include "ui/StyleSheet.h"

using namespace SearchLayoutKeys;

namespace
{
// Declared at namespace scope, so every SearchLayout in the process shares this one lock through
// getResultsLock.
juce::CriticalSection resultsLock;

/** The value of a form field of a request, and whether it has one. */
bool findField (const juce::URL& url, const juce::String& field, juce::String& value)
{
    // Parameter names and values are parallel arrays, so the position of the first matching name
    // selects its value. A field that is present but blank still returns true.
    const auto names = url.getParameterNames();
    const auto index = names.indexOf (field);
    if (index < 0)
        return false;

    value = url.getParameterValues()[index];
    return true;
}

std::unique_ptr<juce::Drawable> iconCopy (int number)
{
    // Falls back to an empty DrawablePath when the default look-and-feel is not a StyleSheet or
    // the number is out of range, so setImages always gets a drawable.
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        if (number >= 0 && number < FrameworkIcons::numIcons)
            return style->icons[number].createCopy();

    return std::make_unique<juce::DrawablePath>();
}

void setToggleImages (juce::DrawableButton& button, int offIcon, int onIcon)
{
    const auto off = iconCopy (offIcon);
    const auto on = iconCopy (onIcon);
    // The off icon is the normal image and the on icon is the one shown while the toggle is on.
    button.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
}
} // namespace

//==============================================================================
juce::CriticalSection& SearchLayout::getResultsLock()
{
    return resultsLock;
}

SearchLayout::SearchLayout (InternalPlugin* p)
    : shared (getSharedData()), processor (p)
{
    searchBox = std::make_unique<SearchBox>();
    columns = std::make_unique<SearchCols> (p);
    searchThread = std::make_unique<SearchThread> (*this);
    parser = std::make_unique<OnlineResultsParser> (*this);
    // Read once here on the message thread, because the search threads later read processorName.
    processorName = processor != nullptr ? processor->getName() : juce::String();

    setName ("search layout");
    if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
        adaptor = library->adaptor.get();
    setColour (StyleSheet::deepColourId, juce::Colours::transparentBlack);

    addAndMakeVisible (*columns);
    // The columns show this results tree and listen to it. Its changes happen on the search
    // threads, under the results lock.
    columns->setRoot (results);
    results.addListener (columns.get());

    if (adaptor != nullptr)
    {
        // Every new layout starts from a default query, so an earlier browser's text and switches
        // do not carry over.
        adaptor->currentQuery = API_Adaptor::SearchQuery();
        adaptor->currentQuery.platformName = processorName;
        adaptor->currentQuery.searchKind = processorName == "Grainhold" ? 0 : 2;
    }

    addAndMakeVisible (*searchBox);
    searchBox->addListener (this);
    setAlwaysOnTop (true);
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (false);

    // Both toggles start on, and toggle when clicked. They are set without notification, so
    // buttonClicked does not run during construction.
    for (auto [button, offIcon, onIcon, tip] : { std::tuple<juce::DrawableButton*, int, int, const char*> { &localToggle, 53, 54, "Search local" },
                                                 { &onlineToggle, 55, 56, "Search online" } })
    {
        addAndMakeVisible (*button);
        setToggleImages (*button, offIcon, onIcon);
        button->setTooltip (tip);
        button->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        button->setClickingTogglesState (true);
        button->setToggleState (true, juce::dontSendNotification);
        button->addListener (this);
        button->setColour (StyleSheet::highlightColourId, juce::Colours::transparentBlack);
    }

    startSearch (true);
    layOutWhenReady();

    if (adaptor != nullptr)
        adaptor->addChangeListener (this);
    if (processor != nullptr)
        processor->addChangeListener (this);
    if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
        library->addChangeListener (this);
    focused.addListener (this);
}

SearchLayout::~SearchLayout()
{
    if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
        library->removeChangeListener (this);
    if (adaptor != nullptr)
        adaptor->removeChangeListener (this);
    if (processor != nullptr)
        processor->removeChangeListener (this);
    focused.removeListener (this);
    // The timer is stopped before the threads, because a tick could otherwise start the search
    // thread again while the threads are being stopped.
    cancelPendingUpdate();
    stopTimer();

    // Both threads stop at their next check (between two records or two
    // replies). They are waited for rather than killed: a thread killed while
    // it holds the results lock would leave every other browser blocked.
    parser->signalThreadShouldExit();
    searchThread->signalThreadShouldExit();
    // A timeout of -1 waits without limit for each thread to finish its current step.
    parser->stopThread (-1);
    searchThread->stopThread (-1);

    {
        const juce::ScopedLock sl (resultsLock);
        results.removeListener (columns.get());
        listIndexes.clear();
        localPacks.clear();
    }
    // Deleted only after it has stopped listening to results, so no later change reaches a deleted
    // listener.
    columns.reset();
}

//==============================================================================
void SearchLayout::startSearch (bool reset)
{
    if (reset)
    {
        // A running pass stops at its next record, so the lock below is
        // never held for long.
        pendingLocalSearch.exchange (1);
        const juce::ScopedLock sl (resultsLock);
        results.removeAllChildren (nullptr);
        results.removeAllProperties (nullptr);
        listIndexes.clear();
        localPacks.clear();
        columns->clearAll();
        setFocused ({});
        if (auto* browser = findParentComponentOfClass<PresetBrowserLayout>())
            browser->showProperties ({});
        // Posted rather than called, so listeners run after this call returns. A layout deleted
        // meanwhile is skipped through the weak reference.
        postResultsChanged();
    }

    // The local text and switch are copied under localQueryLock, because the search thread reads
    // them while the message thread may edit the query.
    const auto query = adaptor != nullptr ? adaptor->currentQuery : API_Adaptor::SearchQuery();
    {
        const juce::ScopedLock sl (localQueryLock);
        localText = query.searchText;
        localOn = query.searchLocal;
    }

    if (query.searchLocal)
    {
        // The walk uses the records as they are; the rescan of the folders
        // ends with a change message of the processor, which searches again.
        if (processor != nullptr)
            processor->refreshPresetList();
        runLocalSearch();
    }

    if (query.searchOnline && adaptor != nullptr)
        adaptor->search (query, reset);

    layOutWhenReady();
    // At 33 ms the spinner repaints about 30 times a second until the timer stops itself.
    startTimer (33);
}

bool SearchLayout::newerSearchOrExit() const
{
    // Walks check this between records, so a new request or closing the browser cuts a pass short.
    return pendingLocalSearch.load() != 0 || searchThread->threadShouldExit();
}

//==============================================================================
void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (adaptor != nullptr && source == adaptor)
    {
        // When more than 9 replies are queued, older ones are purged before the list is read.
        if (adaptor->getResponses().size() > 9)
            adaptor->purgeOldResponses();

        auto replies = adaptor->getResponses();
        // The loop runs over a local copy of the replies, so removeResponse on the adaptor does
        // not shift these indexes.
        for (int i = replies.size(); --i >= 0;)
        {
            const auto& reply = replies.getReference (i);
            const auto path = API_Adaptor::getServicePath (reply.requestUrl);

            if (reply.requestUrl.toString (false).startsWith ("file"))
            {
                if (processor != nullptr)
                    processor->handleDownloadedFile (reply);
                adaptor->removeResponse (reply);
                triggerAsyncUpdate();
            }
            else if (isSearchPath (path) || path == "presets/get_pack/" || path == "clip/get_pack_info/")
            {
                juce::String product;
                // A reply for another product is skipped before removeResponse, so it stays in the
                // adaptor's list.
                if (findField (reply.requestUrl, "product_name", product) && product != processorName)
                    continue;

                parser->add (reply);
                // If the parser is already running, startThread leaves it running; the reply just
                // queues.
                parser->startThread();
                adaptor->removeResponse (reply);
            }
            else if (path == "clip/purchase/" || path == "presets/purchase/")
            {
                // The id defaults to -1 when the property is missing, so only a positive id marks
                // anything owned.
                const int id = reply.replyTree.getProperty (path == "clip/purchase/" ? "clip_id" : "preset_id", -1);
                if (id > 0)
                {
                    const juce::ScopedLock sl (resultsLock);
                    markOwned (results, id);
                }
                adaptor->removeResponse (reply);
                triggerAsyncUpdate();
            }
        }

        if (adaptor->currentQuery.searchText.isEmpty())
            triggerAsyncUpdate();
        return;
    }

    // Changes from the processor or the library start a local pass only when the search thread is
    // idle.
    if (! searchThread->isThreadRunning())
        runLocalSearch();
    triggerAsyncUpdate();
}

void SearchLayout::handleAsyncUpdate()
{
    if (onResultsChanged)
        onResultsChanged();
    layOutWhenReady();
}

void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != searchBox.get() || adaptor == nullptr)
        return;

    auto& query = adaptor->currentQuery;
    // A placeholder means the field is empty. When the query text is already empty, nothing is
    // restarted.
    if (searchBox->showsPlaceholder())
    {
        if (query.searchText.isEmpty())
            return;
        query.searchText = {};
    }
    else
    {
        query.searchText = searchBox->getText();
        // New text goes back to the first page and drops any pack filter (id -1, no name).
        query.pageNumber = 1;
        query.packId = -1;
        query.packName = {};
    }

    startSearch (true);
}

void SearchLayout::buttonClicked (juce::Button*)
{
    if (adaptor != nullptr)
    {
        // Both switches are copied from the toggles whichever one was clicked, so the query always
        // matches the buttons.
        adaptor->currentQuery.searchLocal = localToggle.getToggleState();
        adaptor->currentQuery.searchOnline = onlineToggle.getToggleState();
    }
    layOutWhenReady();
    startSearch (true);
}

void SearchLayout::setFocused (juce::ValueTree item)
{
    focused.removeListener (this);
    // An invalid item is stored as a fresh empty ValueTree, and the listener moves from the old
    // tree to the new one.
    focused = item.isValid() ? item : juce::ValueTree();
    focused.addListener (this);
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only properties of the focused tree itself count. Setting owned on its child below arrives
    // with that child as `tree`, so it returns here.
    if (tree != focused)
        return;

    if (property == balanceKey)
    {
        if (focused.getNumChildren() > 0)
            focused.getChild (0).setProperty (ownedKey, 1, nullptr);

        juce::WeakReference<SearchLayout> weak (this);
        juce::MessageManager::callAsync ([weak]
        {
            if (auto* layout = weak.get())
                layout->layOutWhenReady();
        });
    }

    if (property == ownedKey && processor != nullptr && focused.getNumChildren() > 0)
    {
        const auto first = focused.getChild (0);
        // The processor's record is updated only when its current preset's id equals the first
        // child's id.
        if (first.hasProperty (idKey) && processor->getPresetMeta()[idKey] == first[idKey])
            processor->updatePresetRecord (first, true);
    }
}

juce::ValueTree SearchLayout::copyPackItems (const juce::String& packName) const
{
    const juce::ScopedLock sl (resultsLock);
    const auto pack = results.getChildWithName (packsType).getChildWithProperty (nameKey, packName);
    // A deep copy is returned, so the caller can use it after the lock is released.
    return pack.isValid() ? pack.getChildWithName (presetsType).createCopy() : juce::ValueTree();
}

bool SearchLayout::isSearching() const
{
    // hasWaiting covers replies that are queued while the parser thread is not running yet.
    return searchThread->isThreadRunning() || parser->isThreadRunning() || pendingLocalSearch.load() != 0
           || parser->hasWaiting();
}

void SearchLayout::postResultsChanged()
{
    juce::WeakReference<SearchLayout> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* layout = weak.get())
            layout->handleAsyncUpdate();
    });
}

//==============================================================================
void SearchLayout::layOutWhenReady()
{
    if (isReadyToRepaint())
        resized();
}

void SearchLayout::resized()
{
    const int width = getWidth();
    // For a width of 600, boxW = 200 * 1.15 = 230 and x = 300 - 144 = 156. The toggles sit at 156
    // and 185 and the box at 214; 58 is two 25-pixel toggles plus their gaps.
    const int boxW = juce::jmax (140, (int) ((width / 3) * 1.15));
    int x = width / 2 - (boxW + 58) / 2;

    for (auto* toggle : { &localToggle, &onlineToggle })
    {
        if (toggle->isVisible())
        {
            toggle->setBounds (x, 5, 25, 20);
            x = toggle->getRight() + 4;
        }
    }

    searchBox->setBounds (x, 0, boxW, 30);
    const int c = searchBox->getBottom() + 8;
    // The columns take the full width below the box, with an 8-pixel gap (c = 38), and their
    // height is clamped at 0.
    columns->setBounds (0, c, width, juce::jmax (0, getHeight() - c));
}

void SearchLayout::paint (juce::Graphics& g)
{
    // The layout itself is see-through; the columns below it paint.
    shiftColours();
    juce::ignoreUnused (g);
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    const bool connecting = adaptor != nullptr && adaptor->isThreadRunning();
    if (! isSearching() && ! connecting)
        return;

    // The timer is restarted when a spinner is drawn while it has stopped, so the animation keeps
    // moving.
    if (! isTimerRunning())
        startTimer (33);

    const auto box = searchBox->getBounds().toFloat();
    const float cx = box.getRight() + 20.0f, cy = box.getCentreY();
    // The angle makes one full turn per second: at 250 ms into a second it is a quarter turn
    // (π/2). The arc spans three quarters of a circle.
    const float a = (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;

    juce::Path arc;
    arc.addCentredArc (cx, cy, 6.0f, 6.0f, 0.0f, a, a + juce::MathConstants<float>::pi * 1.5f, true);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
}

void SearchLayout::timerCallback()
{
    repaint();

    // A request that came while the last pass was ending is served now.
    if (pendingLocalSearch.load() != 0 && ! searchThread->isThreadRunning())
        searchThread->startThread();

    const bool connecting = adaptor != nullptr && adaptor->isThreadRunning();
    // The timer stops only when no search, parser or adaptor connection is running.
    if (! isSearching() && ! connecting)
        stopTimer();
}
