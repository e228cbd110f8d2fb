/*
 * Parses the text form of a key / index table into an IdxTable, one line at a time, and throws
 * SourceError with the 1-based line number at the first bad line. A "[NAME]" line opens a section,
 * and each later KEY=VALUE line is added to the newest section.
 */
#include "SourceText.h"

namespace mkdata {

namespace {

// Characters that end a key or a value, and that make a whole line a comment when it starts with
// one; '\r' here lets CR LF lines parse like LF ones.
bool IsDelimiter(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == 0x1A || c == ' ' || c == '/' || c == ';';
}

} // namespace

datakit::IdxTable ParseIdxText(const std::string& text)
{
    datakit::IdxTable table;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || IsDelimiter(line[0]))
            continue;
        if (line[0] == '[')
        {
            const size_t close = line.find(']');
            // close == 1 catches "[]", a header with an empty name.
            if (close == std::string::npos || close == 1)
                throw SourceError(number, "a section header needs a name and a \"]\"");
            table.Section(line.substr(1, close - 1));
            continue;
        }
        if (table.sections.empty())
            throw SourceError(number, "a key before the first section");
        size_t keyEnd = 0;
        while (keyEnd < line.size() && line[keyEnd] != '=' && !IsDelimiter(line[keyEnd]))
            ++keyEnd;
        // Text between the key and the "=" is skipped: "A x=1" gives key "A", value "1", and
        // "Tex=a.dds ;c" gives value "a.dds".
        const size_t equals = line.find('=', keyEnd);
        if (equals == std::string::npos)
            throw SourceError(number, "no \"=\" on a key line");
        size_t valueEnd = equals + 1;
        while (valueEnd < line.size() && !IsDelimiter(line[valueEnd]))
            ++valueEnd;
        table.sections.back().lines.push_back(
            datakit::IdxLine{line.substr(0, keyEnd), line.substr(equals + 1, valueEnd - equals - 1)});
    }
    return table;
}

} // namespace mkdata
