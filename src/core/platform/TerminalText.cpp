/*
 * Finds C0, C1 and DEL control characters and rewrites them as visible escapes, doubling
 * backslashes so an escape cannot be confused with literal text.
 */
#include "platform/TerminalText.h"

namespace tunelix {

namespace {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

} // namespace

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            return true;
    }
    return false;
}

QString escapedForTerminal(const QString &text)
{
    // A lone backslash still forces escaping, else a literal "\n" in a name would read like an
    // escaped line feed.
    if (!hasControlCharacter(text) && !text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case 0x1b:
            out += QLatin1String("\\e");
            break;
        default:
            // Controls reach at most 0x9f, so two hex digits suffice: 0x07 gives \x07.
            if (isControl(u))
                out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

} // namespace tunelix
