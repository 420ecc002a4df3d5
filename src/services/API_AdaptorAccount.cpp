// The online client's account and profile requests and the process-wide user data.

#include "services/API_Adaptor.h"

#include "services/API_AdaptorInternals.h"
#include "services/MySharedData.h"
#include "shared/JsonToJuceReader.h"
#include "shared/Notices.h"
#include "shared/SharedHeader.h"
#include "shared/StoredValues.h"

using namespace api_adaptor_detail;

//==============================================================================
void API_Adaptor::setUserData (const juce::ValueTree& tree)
{
    // juce::ValueTree is a reference-counted handle, so the stored tree shares its data with the
    // caller's tree. The lock only guards the swap of the handle.
    auto& holder = userDataHolder();
    const juce::ScopedLock sl (holder.lock);
    holder.tree = tree;
}

juce::ValueTree API_Adaptor::getUserData()
{
    // The returned handle refers to the same shared data that purchase edits under this lock, so
    // changes made through it are seen process-wide.
    auto& holder = userDataHolder();
    const juce::ScopedLock sl (holder.lock);
    return holder.tree;
}

//==============================================================================
juce::ValueTree API_Adaptor::registerAccount (const juce::String& email, const juce::String& userName,
                                              const juce::String& password)
{
    // The email, password and user name are all sent as URL parameters. The call waits up to 6000
    // ms, and the reply comes back as a tree under the "response" label.
    const auto url = getServiceUrl ("customer/register/")
                         .withParameter ("email", email)
                         .withParameter ("password", password)
                         .withParameter ("user_name", userName);
    return sendAndConvert (url, 6000, "response");
}

juce::ValueTree API_Adaptor::login (const juce::String& email, const juce::String& password)
{
    const auto url =
        getServiceUrl ("customer/login/").withParameter ("email", email).withParameter ("password", password);
    return sendAndConvert (url, 8000, "response");
}

// Sends the authorisation code along with the redirect URI it was issued for. Waits up to 8000 ms
// and labels the converted reply "tree".
juce::ValueTree API_Adaptor::googleLogin (const juce::String& code, const juce::String& redirectUri)
{
    const auto url = getServiceUrl ("customer/google_login/")
                         .withParameter ("code", code)
                         .withParameter ("redirect_uri", redirectUri);
    return sendAndConvert (url, 8000, "tree");
}

juce::ValueTree API_Adaptor::requestUserInfoById (int id, bool synchronous)
{
    // Ids below 1, such as 0 or -1, return an empty tree without sending any request.
    if (id < 1)
        return {};

    const auto url = getServiceUrl ("registration/get_user_info/").withParameter ("user_id", juce::String (id));

    // Only the synchronous path returns the reply. The queued path returns an empty tree at once,
    // and its answer arrives through the request queue.
    if (synchronous)
        return sendAndConvert (url, 5000, "userData");

    enqueueRequest (url, formPost, {});
    return {};
}

juce::ValueTree API_Adaptor::requestUserInfoByEmail (const juce::String& email, bool synchronous)
{
    // The email is not checked here, so an empty email is still sent.
    const auto url = getServiceUrl ("registration/get_user_info/").withParameter ("user_email", email);

    if (synchronous)
        return sendAndConvert (url, 6000, "userData");

    enqueueRequest (url, formPost, {});
    return {};
}

void API_Adaptor::setUserInfo (const juce::ValueTree& fields)
{
    auto url = getServiceUrl ("registration/set_user_info/").withParameter ("user_email", userEmail());

    // Empty values are skipped, so this call cannot clear a field. For example, {city: "Oslo",
    // bio: ""} adds only city=Oslo.
    for (int i = 0; i < fields.getNumProperties(); ++i)
    {
        const auto name = fields.getPropertyName (i);
        const auto value = fields.getProperty (name).toString();

        if (value.isNotEmpty())
            url = url.withParameter (name.toString(), value);
    }

    // The reply to the post is not read.
    post (url, 3000);
}

void API_Adaptor::uploadProfileImage (const juce::File& image)
{
    // Sends "none" when the user data has no email field.
    const auto url = getServiceUrl ("registration/upload_profile_image/")
                         .withParameter ("user_email", userHasField ("email") ? userEmail() : juce::String ("none"))
                         .withFileToUpload ("profile_image", image, "image/jpeg");

    noteUpload (url);
    const auto reply = post (url, 10000);
    juce::ValueTree tree ("response");
    // Counts as JSON only when the post succeeded and its text parsed into the "response" tree.
    const bool isJson = reply.ok && JsonToJuceReader().parse (reply.text, tree);

    if (! isJson)
    {
        showDisplayMessage ("connection error");

        // Without any answer there is nobody to mail the report to.
        if (reply.answered)
            sendErrorEmail ("ERROR", "connection error trying to upload preset");

        return;
    }

    // The service reports failures through "errorMessage". The text is both shown to the user and
    // mailed.
    if (tree.hasProperty ("errorMessage"))
    {
        const auto message = tree.getProperty ("errorMessage").toString();
        showDisplayMessage (message);
        sendErrorEmail ("ERROR", "connection error " + message);
        return;
    }

    // A parsed but blank reply is still reported as a connection error.
    if (reply.text.trim().isNotEmpty())
        showDisplayMessage ("Profile Updated");
    else
        showDisplayMessage ("connection error");
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    const auto url =
        getServiceUrl ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message);

    // The guard is held for the whole exchange. The reply is not inspected, so a failed mail goes
    // unnoticed.
    const auto guard = StreamGuard::get();
    runExchange (url, true, 5000, *guard, nullptr, nullptr);
}
