// textgen: turns a UTF-8 text table into a header of code page 932 byte strings.
//
//   textgen <table.txt> <header.h> [namespace]
//
// The table holds one text a line, `kName = "text"`; a line that starts with a quoted string carries on the
// text above it, and lines that start with '#' are remarks. Inside the quotes \\, \", \r, \n and \t are
// the only escapes: every other byte is the text itself, so the table reads as the player sees it. The
// header gets `constexpr char kName[]`, each with its text as a remark above it, in the namespace if one
// is given.
//
// Conversion goes through iconv's "CP932" on purpose: its "SHIFT_JIS" maps 0x5C to the yen sign and
// 0x8160 to another wave dash, and the game's texts are code page 932.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Text
{
    std::string name;
    std::string utf8;
    int line = 0;
};

class Failure
{
public:
    std::string what;
};

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what)
{
    throw Failure{file + ":" + std::to_string(line) + ": " + what};
}

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

void SkipBlanks(const std::string& s, size_t& i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r'))
        ++i;
}

// Reads the quoted strings from s[i] to the end of the line and appends their text.
void ReadStrings(const std::string& file, int line, const std::string& s, size_t i, std::string& out)
{
    bool any = false;
    for (;;)
    {
        SkipBlanks(s, i);
        if (i == s.size())
            break;
        if (s[i] != '"')
            Fail(file, line, "expected a quoted text");
        ++i;
        for (;;)
        {
            if (i == s.size())
                Fail(file, line, "text not closed by a quote");
            char c = s[i++];
            if (c == '"')
                break;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (i == s.size())
                Fail(file, line, "text not closed by a quote");
            switch (s[i++])
            {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            default:
                Fail(file, line, std::string("unknown escape \\") + s[i - 1]);
            }
        }
        any = true;
    }
    if (!any)
        Fail(file, line, "expected a quoted text");
}

std::vector<Text> ReadTable(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Failure{file + ": cannot open"};
    std::vector<Text> texts;
    std::set<std::string> names;
    std::string s;
    int line = 0;
    while (std::getline(in, s))
    {
        ++line;
        // Some editors start a UTF-8 file with a byte order mark; it is no part of the table.
        if (line == 1 && s.compare(0, 3, "\uFEFF") == 0)
            s.erase(0, 3);
        size_t i = 0;
        SkipBlanks(s, i);
        if (i == s.size() || s[i] == '#')
            continue;
        if (s[i] == '"')
        {
            if (texts.empty())
                Fail(file, line, "a carried-on text with no name above it");
            ReadStrings(file, line, s, i, texts.back().utf8);
            continue;
        }
        if (!IsNameStart(s[i]))
            Fail(file, line, "expected a name");
        size_t start = i;
        while (i < s.size() && IsNameChar(s[i]))
            ++i;
        Text text;
        text.name = s.substr(start, i - start);
        text.line = line;
        if (!names.insert(text.name).second)
            Fail(file, line, "name " + text.name + " given twice");
        SkipBlanks(s, i);
        if (i == s.size() || s[i] != '=')
            Fail(file, line, "expected '=' after " + text.name);
        ReadStrings(file, line, s, i + 1, text.utf8);
        texts.push_back(std::move(text));
    }
    return texts;
}

std::string ToCodePage932(const std::string& file, const Text& text)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Failure{"iconv has no CP932 converter"};
    std::string out(text.utf8.size() * 2 + 4, '\0');
    char* inPtr = const_cast<char*>(text.utf8.data());
    size_t inLeft = text.utf8.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    int error = errno;
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
    {
        size_t at = text.utf8.size() - inLeft;
        Fail(file, text.line,
             text.name + ": " + (error == EILSEQ ? "no code page 932 form for" : "broken UTF-8 at") + " \"" +
                 text.utf8.substr(at, 8) + "\"");
    }
    // Lossless conversions never map two characters to one byte sequence; iconv might with //TRANSLIT
    // or a nonzero count, which would change a text silently.
    if (r != 0)
        Fail(file, text.line, text.name + ": characters without an exact code page 932 form");
    out.resize(out.size() - outLeft);
    return out;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string Literal(const std::string& bytes)
{
    std::string out = "\"";
    bool afterHex = false;
    for (unsigned char c : bytes)
    {
        if (afterHex && IsHexDigit(static_cast<char>(c)))
            out += "\" \"";
        // A trail byte 0x5C reads better as a byte of its character than as a backslash.
        const bool trail = afterHex && c == '\\';
        afterHex = false;
        switch (trail ? 0 : c)
        {
        case '\\':
            out += "\\\\";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c >= 0x20 && c < 0x7F && !trail)
        {
            out += static_cast<char>(c);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
        afterHex = true;
    }
    return out + "\"";
}

// The remark keeps the text readable in the header. It is quoted so that a closing backslash cannot join
// the next line to it.
std::string Remark(const std::string& utf8)
{
    std::string out = "\"";
    for (char c : utf8)
    {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
    {
        std::cerr << "usage: textgen <table.txt> <header.h> [namespace]\n";
        return 2;
    }
    const std::string file = argv[1];
    try
    {
        std::ostringstream header;
        header << "// Generated by textgen from " << file << "; do not edit.\n#pragma once\n";
        if (argc == 4)
            header << "\nnamespace " << argv[3] << " {\n";
        for (const Text& text : ReadTable(file))
        {
            header << "\n// " << Remark(text.utf8) << "\n";
            header << "constexpr char " << text.name << "[] = " << Literal(ToCodePage932(file, text))
                   << ";\n";
        }
        if (argc == 4)
            header << "\n} // namespace " << argv[3] << "\n";
        const std::string target = argv[2];
        const std::string temp = target + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << header.str();
            if (!out.flush())
                throw Failure{temp + ": cannot write"};
        }
        if (std::rename(temp.c_str(), target.c_str()) != 0)
            throw Failure{target + ": cannot write"};
    }
    catch (const Failure& failure)
    {
        std::cerr << "textgen: " << failure.what << "\n";
        return 1;
    }
    return 0;
}
