/*
 * Converts JSON text from the network into a caller's ValueTree in three steps: a cheap scan
 * refuses text that is nested too deep or has too many entries per container, JUCE's parser reads
 * the rest, and a walk copies the result into the tree. In that walk, convertObject and
 * convertArray call each other for nested values. The caller's tree is only written after both the
 * scan and the parse succeed.
 */
#include "shared/JsonToJuceReader.h"

bool JsonToJuceReader::isWithinBounds (const juce::String& json)
{
    // Entries of each open container counted by its commas; index 0 is the
    // top level, outside any bracket.
    int commas[maxDepth + 1] = {};
    // The 65th nested opening bracket fails, because maxDepth is 64, so commas[depth] never
    // indexes past 64.
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (auto p = json.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Only an unescaped quote ends a string, and the character after a backslash is skipped,
        // so quotes, brackets and commas inside strings never count.
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;

            continue;
        }

        switch (c)
        {
            case '"':
                inString = true;
                break;

            case '{':
            case '[':
                if (++depth > maxDepth)
                    return false;
                commas[depth] = 0;
                break;

            case '}':
            case ']':
                // Unbalanced text is left for the parser to refuse.
                if (depth > 0)
                    --depth;
                break;

            case ',':
                // A container holds one entry more than it has commas, so 9999 commas (10000
                // entries) pass and the 10000th comma fails. Commas at the top level, outside any
                // bracket, are not counted.
                if (depth > 0 && ++commas[depth] >= maxEntries)
                    return false;
                break;

            default:
                break;
        }
    }

    return true;
}

bool JsonToJuceReader::parse (const juce::String& json, juce::ValueTree target)
{
    // These are set before the scan, so after a refused text targetTree already names the new
    // target and parsedValue is void.
    targetTree = target;
    parsedValue = juce::var();

    if (! isWithinBounds (json))
        return false;

    juce::var value;

    if (juce::JSON::parse (json, value).failed())
        return false;

    parsedValue = value;
    convertObject (parsedValue, targetTree);
    return true;
}

void JsonToJuceReader::convertObject (const juce::var& value, juce::ValueTree tree)
{
    if (auto* object = value.getDynamicObject())
    {
        const auto members = object->getProperties();

        // Counting down visits members from last to first, which is why properties and children
        // come out in reverse order.
        for (int i = members.size(); --i >= 0;)
        {
            const auto name = members.getName (i);
            const auto& member = *members.getVarPointerAt (i);

            if (member.isArray())
            {
                juce::ValueTree child (name);
                tree.appendChild (child, nullptr);
                convertArray (member, child);
            }
            else if (member.isObject())
            {
                juce::ValueTree child (name);
                tree.appendChild (child, nullptr);
                convertObject (member, child);
            }
            else
            {
                tree.setProperty (name, member, nullptr);
            }
        }

        return;
    }

    if (value.isArray())
        convertArray (value, tree);
}

void JsonToJuceReader::convertArray (const juce::var& array, juce::ValueTree tree)
{
    const auto* elements = array.getArray();

    if (elements == nullptr)
        return;

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);

        // Only an element backed by a dynamic object becomes an "object" child; any other element
        // that is not an array is stored as text.
        if (element.isObject() && element.getDynamicObject() != nullptr)
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            convertObject (element, child);
        }
        else if (element.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            convertArray (element, child);
        }
        else
        {
            // Plain elements are stored as text under their index, so [true, 5] gives the property
            // "0" = "true" and the property "1" = "5".
            tree.setProperty (juce::String (i), element.toString(), nullptr);
        }
    }
}
