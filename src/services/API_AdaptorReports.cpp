// The online client's product, usage and crash reports.

#include "services/API_Adaptor.h"

#include "services/API_AdaptorInternals.h"
#include "services/MySharedData.h"
#include "shared/JsonToJuceReader.h"
#include "shared/Notices.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

#if JUCE_LINUX
#include <langinfo.h>
#include <locale.h>
#endif

using namespace api_adaptor_detail;

namespace
{
/** Process-wide once-flags (one per loaded module). */
std::atomic<bool> sessionStarted { false };
std::atomic<bool> crashLogSent { false };

juce::String operatingSystemField()
{
    return juce::SystemStats::getOperatingSystemName()
           + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

// "<territory> <language>-<territory>" as the user's environment names them.
// On Linux SystemStats reads these by switching the whole process to the
// user's locale and never switches it back, which would change how the host
// prints and parses numbers from then on; a locale object of our own leaves
// the process locale alone.
juce::String regionField()
{
#if JUCE_LINUX
    auto locale = ::newlocale (LC_ALL_MASK, "", static_cast<locale_t> (nullptr));

    if (locale == static_cast<locale_t> (nullptr))
        locale = ::newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));

    if (locale == static_cast<locale_t> (nullptr))
        return {};

    const auto territory = juce::String::fromUTF8 (::nl_langinfo_l (_NL_IDENTIFICATION_TERRITORY, locale));
    auto language = juce::String::fromUTF8 (::nl_langinfo_l (_NL_IDENTIFICATION_LANGUAGE, locale));
    ::freelocale (locale);

    if (territory.isNotEmpty())
        language << "-" << territory;

    return territory + " " + language;
#else
    return juce::SystemStats::getUserRegion() + " " + juce::SystemStats::getDisplayLanguage();
#endif
}
} // namespace

//==============================================================================
void API_Adaptor::requestCurrentVersions()
{
    enqueueRequest (getServiceUrl ("updates/get_all_current_versions/").withParameter ("OS", "Windows"), formPost, {});
}

void API_Adaptor::startSession (const juce::String& productName, double version)
{
    if (sessionStarted.exchange (true))
        return;

    const auto url = getServiceUrl ("usage/start_session/")
                         .withParameter ("user_email", userEmail())
                         .withParameter ("product_name", productName)
                         .withParameter ("version", juce::String (version, 2))
                         .withParameter ("OS", operatingSystemField())
                         .withParameter ("region", regionField());
    enqueueRequest (url, formPost, {});
}

void API_Adaptor::sendCrashLog()
{
    if (crashLogSent.exchange (true))
        return;

    const auto url =
        getServiceUrl ("crashlogs/report_crash/")
            .withParameter ("product_name", "API")
            .withParameter ("version", "1")
            .withParameter ("OS", operatingSystemField())
            .withParameter ("user_email",
                            userHasField ("email") ? userEmail() : juce::String (MySharedData::notSignedInEmail));

    juce::WeakReference<API_Adaptor> weakThis (this);

    juce::MessageManager::callAsync (
        [weakThis, url]
        {
            if (auto* client = weakThis.get())
                client->uploadCrashLog (url);
        });
}

void API_Adaptor::uploadCrashLog (const juce::URL& url)
{
    const auto log = userAppFolder.getChildFile ("crashLog");

    if (! log.existsAsFile())
        return;

    const auto upload = url.withFileToUpload ("crash_file", log, "text/plain");
    noteUpload (upload);
    const auto reply = post (upload, 4000);

    // Deleted only once the service has taken it; otherwise the next run
    // tries again.
    juce::ValueTree ignored ("response");

    if (reply.ok && reply.text.trim().isNotEmpty() && JsonToJuceReader().parse (reply.text, ignored))
        log.deleteFile();
}
