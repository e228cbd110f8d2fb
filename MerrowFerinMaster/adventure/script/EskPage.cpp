/*
 * Lays script text out on the page of ESK_PAGE_LINES lines that the screen draws. TextLine handles
 * assignments and number expansion first, then PageText copies the line into the current page
 * line, runs embedded backslash commands and wraps at the line width. m_nPageLine, m_nPagePos and
 * m_nColumn mark where the next byte goes, and ClearPage resets all three. Every line that is
 * touched gets its changed flag set so the screen redraws it.
 */
#include "adventure/script/EskScript.h"

#include "AdvTexts.h"

#include <cstring>

bool Esk_Script::IsKinsoku(const char* twoBytes)
{
    // The table is read as two-byte pairs and ends at the first pair that holds a zero byte.
    for (const char* k = kEskKinsoku; k[0] && k[1]; k += 2)
    {
        if (k[0] == twoBytes[0] && k[1] == twoBytes[1])
            return true;
    }
    return false;
}

void Esk_Script::ClearPage()
{
    for (tagEskPageLine& line : m_page)
    {
        // Only lines that held text are marked changed, because emptying a line that is already
        // empty changes nothing on screen.
        if (line.text[0])
        {
            line.changed = 1;
            std::memset(line.text, 0, sizeof line.text);
        }
    }
    m_nPageLine = 0;
    m_nPagePos = 0;
    m_nColumn = 0;
}

// The page may end up full (index 17): only writing into a line past the last one fails.
bool Esk_Script::NewPageLine()
{
    if (m_nPageLine >= ESK_PAGE_LINES)
        return false;
    ++m_nPageLine;
    m_nPagePos = 0;
    m_nColumn = 0;
    return true;
}

bool Esk_Script::AppendToPage(const char* bytes, int count, bool visible)
{
    // A page line holds at most 511 bytes plus the NUL. A full page or a full line stops the text
    // with a diagnostic that quotes the script line.
    if (m_nPageLine >= ESK_PAGE_LINES || m_nPagePos + count > ESK_LINE_SIZE - 1)
    {
        SetDiagnostic(kEskPageFull, m_szLine);
        return false;
    }
    tagEskPageLine& line = m_page[m_nPageLine];
    std::memcpy(line.text + m_nPagePos, bytes, count);
    m_nPagePos += count;
    line.text[m_nPagePos] = 0;
    line.changed = 1;
    if (visible)
        m_nColumn += count;
    return true;
}

int Esk_Script::PageText()
{
    while (m_nCursor < m_nLineLength)
    {
        if (m_nPageLine < ESK_PAGE_LINES)
            m_page[m_nPageLine].changed = 1;
        if (m_szLine[m_nCursor] == '\\')
        {
            const int code = DoCommand();
            if (code == 0)
            {
                ++m_nCursor;
                continue;
            }
            if (m_nCursor < m_nLineLength && m_szLine[m_nCursor] == ')')
                ++m_nCursor;
            return code;
        }
        // Wrapping counts bytes. With the default width 46, a character starting at column 43 or
        // later opens a new line unless it is kinsoku, and a character that brings the column to
        // 45 closes the line.
        if (m_nColumn >= m_nLineWidth - 3 && !IsKinsoku(m_szLine + m_nCursor))
            NewPageLine();
        const uint8_t c = static_cast<uint8_t>(m_szLine[m_nCursor]);
        const int take = c >= 0x81 && c <= 0xFC && m_nCursor + 1 < m_nLineLength ? 2 : 1;
        if (!AppendToPage(m_szLine + m_nCursor, take, true))
            return ESK_DISPLAY_ERROR;
        m_nCursor += take;
        if (m_nColumn >= m_nLineWidth - 1)
            NewPageLine();
    }
    // A partly filled line is closed so that the next text line starts on a fresh one.
    if (m_nPageLine < ESK_PAGE_LINES && m_page[m_nPageLine].text[0])
        NewPageLine();
    return 0;
}

int Esk_Script::TextLine()
{
    const char first = m_szLine[0];
    // Lines led by b, f or w are tried as assignments first. Result 1 means the line was only an
    // assignment and shows nothing; any other result sends the whole line on as text from its
    // start.
    if (first == 'b' || first == 'f' || first == 'w')
    {
        const int result = Assignment();
        if (result == ESK_NO_VALUE)
            return ESK_DISPLAY_ERROR;
        if (result == 1)
            return 0;
        m_nCursor = 0;
    }
    if (m_szLine[m_nCursor] == 'I' && m_szLine[m_nCursor + 1] == 'D')
        return 0;
    if (!ExpandNumbers())
        return ESK_DISPLAY_ERROR;
    ReplaceStars();
    m_nCursor = 0;
    return PageText();
}
