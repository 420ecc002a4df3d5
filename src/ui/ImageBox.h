#pragma once

#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <memory>

class MySharedData;

/** One picture from a web address or a local file. A web picture is taken
    from the download cache when it is there; otherwise the box's own online
    client downloads it into the cache while the box shows moving dots, and
    the picture shows when the download has finished. Addresses whose cache
    file would lie outside the cache (".." components, however encoded) are
    refused, and so are paths that name an absolute location: nothing is
    downloaded and the box stays empty.

    Pictures (PNG, JPEG, GIF) are checked before they are decoded
    (PictureCheck): one that is cut off, damaged, not a picture or larger than
    the check allows leaves the box empty.

    The picture is scaled so that its shorter side fills the box's shorter
    side and drawn from the top-left corner. Clicks pass through to the
    parent. Message thread only. */
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    ImageBox();
    ~ImageBox() override;

    /** Shows the picture of `source`: an http(s) address, an absolute local
        file path, or empty for none. Other text keeps the current picture.
        The same source twice does nothing the second time. */
    void setImageSource (juce::String source);
    const juce::String& getImageSource() const noexcept { return source; }

    /** The cache file of a web address (an empty File for an unsafe one);
        with `tryMachineWideFolder` a file only present in the machine-wide
        cache is taken from there. */
    juce::File urlToLocalFile (const juce::URL& url, bool tryMachineWideFolder) const;

    const juce::Image& getSourceImage() const noexcept { return sourceImage; }
    const juce::Image& getDisplayImage() const noexcept { return displayImage; }
    /** True while the box waits for its download. */
    bool isLoading() const;
    API_Adaptor& getClient() noexcept { return client; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** The loading text at `milliseconds` of the current second: ".." and
        then zero to two more dots. */
    static juce::String loadingText (int milliseconds);

    /** The extensions of the downloads a box takes as pictures. */
    static constexpr const char* pictureExtensions = "jpg;jpeg;png;gif";

private:
    static juce::Image loadImage (const juce::File& file);

    std::shared_ptr<MySharedData> sharedData;
    API_Adaptor client;
    juce::Image sourceImage { juce::Image::ARGB, 400, 80, true };
    juce::Image displayImage;
    juce::String source;
    juce::File pendingFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
