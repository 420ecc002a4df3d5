#include "shared/XmlTextCheck.h"

#include <cstring>
#include <optional>
#include <vector>

namespace XmlTextCheck
{
namespace
{
using Pointer = juce::String::CharPointerType;

/** The characters JUCE's reader takes in a tag or attribute name. */
bool isNameChar (juce::juce_wchar c)
{
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';

    return juce::CharacterFunctions::isLetterOrDigit (c);
}

/** XML's own white space; every one of these is white space to the reader too. */
bool isSpace (juce::juce_wchar c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Scanner
{
public:
    Scanner (const juce::String& text, int maxDepthToUse) : p (text.getCharPointer()), maxDepth (maxDepthToUse) {}

    Result run()
    {
        if (const auto outcome = skipProlog())
            return *outcome;

        return readRoot();
    }

private:
    /** Before the root: white space, comments, processing instructions (the
        XML declaration among them). Stops at the root's start tag, or gives
        the check's outcome when the text goes wrong first. */
    std::optional<Result> skipProlog()
    {
        for (;;)
        {
            skipSpaces();

            if (startsWith ("<!--"))
            {
                if (! skipPastAfter (4, "-->"))
                    return Result::malformed;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPastAfter (2, "?>"))
                    return Result::malformed;
            }
            else if (startsWith ("<!"))
            {
                return Result::refused;   // document type: entities, outside files
            }
            else if (*p == '<' && isNameChar (p[1]))
            {
                return std::nullopt;
            }
            else
            {
                return Result::malformed;
            }
        }
    }

    /** The root element and everything inside it. Nothing after it is read. */
    Result readRoot()
    {
        bool afterInstruction = false;

        for (;;)
        {
            const auto c = *p;

            if (c == 0)
                return Result::malformed;   // elements left open

            if (c == '<')
            {
                if (const auto outcome = readMarkup (afterInstruction))
                    return *outcome;

                continue;
            }

            if (afterInstruction && ! isSpace (c))
                return Result::refused;

            if (c == '&')
            {
                if (! readReference())
                    return Result::malformed;
            }
            else
            {
                ++p;
            }
        }
    }

    /** One piece of markup inside the root, at its '<': the check's outcome
        when it ends the check here, nothing when reading goes on. */
    std::optional<Result> readMarkup (bool& afterInstruction)
    {
        if (startsWith ("<!--"))
        {
            if (! skipPastAfter (4, "-->"))
                return Result::malformed;
        }
        else if (startsWith ("<![CDATA["))
        {
            if (! skipPastAfter (9, "]]>"))
                return Result::malformed;

            afterInstruction = false;
        }
        else if (startsWith ("<?"))
        {
            if (! skipPastAfter (2, "?>"))
                return Result::malformed;

            // The reader steps over an instruction together with the
            // white space and comments around it, then goes back to
            // the start of that run for text, where it stops at the
            // instruction again: text or a reference after one (before
            // the next tag) would make it loop for ever.
            afterInstruction = true;
        }
        else if (startsWith ("</"))
        {
            p += 2;

            if (! readEndTag())
                return Result::malformed;

            if (openNames.empty())
                return Result::wellFormed;

            afterInstruction = false;
        }
        else if (startsWith ("<!"))
        {
            return Result::refused;
        }
        else if (isNameChar (p[1]))
        {
            const auto tag = readStartTag();

            if (tag == Tag::bad)
                return Result::malformed;

            // The reader recurses once per open element.
            if ((int) openNames.size() > maxDepth)
                return Result::refused;

            if (tag == Tag::empty && openNames.empty())
                return Result::wellFormed;

            afterInstruction = false;
        }
        else
        {
            return Result::malformed;
        }

        return std::nullopt;
    }

    enum class Tag { bad, empty, opened };

    Pointer p;
    const int maxDepth;
    std::vector<juce::String> openNames;

    bool startsWith (const char* text) const
    {
        auto q = p;

        for (; *text != 0; ++text, ++q)
            if (*q != (juce::juce_wchar) (unsigned char) *text)
                return false;

        return true;
    }

    /** Steps over `opening` characters, then past the first `terminator`
        after them; false (at the end of the text) when there is none. */
    bool skipPastAfter (int opening, const char* terminator)
    {
        p += opening;

        for (; ! p.isEmpty(); ++p)
        {
            if (startsWith (terminator))
            {
                p += (int) std::strlen (terminator);
                return true;
            }
        }

        return false;
    }

    bool skipSpaces()
    {
        const auto start = p;

        while (isSpace (*p))
            ++p;

        return p != start;
    }

    juce::String readName()
    {
        const auto start = p;

        while (isNameChar (*p))
            ++p;

        return juce::String (start, p);
    }

    /** p is at a start tag's "<". */
    Tag readStartTag()
    {
        ++p;
        const auto name = readName();

        for (;;)
        {
            const bool spaced = skipSpaces();

            if (*p == '/')
            {
                ++p;

                if (*p != '>')
                    return Tag::bad;

                ++p;
                return Tag::empty;
            }

            if (*p == '>')
            {
                ++p;
                openNames.push_back (name);
                return Tag::opened;
            }

            if (! spaced || readName().isEmpty())
                return Tag::bad;

            skipSpaces();

            if (*p != '=')
                return Tag::bad;

            ++p;
            skipSpaces();
            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                return Tag::bad;

            ++p;

            while (*p != quote)
            {
                if (*p == 0)
                    return Tag::bad;

                if (*p == '&')
                {
                    if (! readReference())
                        return Tag::bad;
                }
                else
                {
                    ++p;
                }
            }

            ++p;
        }
    }

    /** p is just past an end tag's "</"; the name must close the innermost
        open element. */
    bool readEndTag()
    {
        if (openNames.empty() || readName() != openNames.back())
            return false;

        skipSpaces();

        if (*p != '>')
            return false;

        ++p;
        openNames.pop_back();
        return true;
    }

    /** p is at "&": one of the five named references (the reader takes them
        in any case) or a numeric one for a character XML allows. The reader
        runs past the end of the text on a cut-off "&#x", and treats any
        other name as text to read as markup. */
    bool readReference()
    {
        ++p;

        for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            const auto length = (int) std::strlen (name);

            if (p.compareIgnoreCaseUpTo (Pointer (name), length) == 0)
            {
                p += length;
                return true;
            }
        }

        if (*p != '#')
            return false;

        ++p;
        const bool hex = *p == 'x' || *p == 'X';

        if (hex)
            ++p;

        // The reader takes at most 8 hex or 12 decimal digits.
        const int maxDigits = hex ? 8 : 12;
        juce::int64 value = 0;
        int digits = 0;

        for (; *p != ';'; ++p)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                  : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);

            if (digit < 0 || ++digits > maxDigits)
                return false;

            value = value * (hex ? 16 : 10) + digit;
        }

        ++p;

        return digits > 0 && value > 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
    }
};
} // namespace

Result check (const juce::String& text, int maxDepth)
{
    return Scanner (text, maxDepth).run();
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, int maxDepth)
{
    if (check (text, maxDepth) != Result::wellFormed)
        return {};

    // Parsed from text with no input source, so nothing outside it is read.
    return juce::XmlDocument (text).getDocumentElement();
}
} // namespace XmlTextCheck
