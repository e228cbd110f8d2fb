// mkdata: builds data files from the sample-data sources.
//
//   mkdata payload SOURCE OUTPUT   a member of the update program's payload: SOURCE is NAME.rat.txt (a
//                                  button-set description) or NAME.tbl.txt (a table in text form); OUTPUT
//                                  receives the Z0 container of the "RAT " or "AIDX" file
#include "SourceText.h"

#include "datakit/ByteWriter.h"
#include "datakit/Z0Writer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

int Payload(const std::string& source, const std::string& output)
{
    std::vector<uint8_t> raw;
    if (!datakit::ReadFile(source, raw))
    {
        std::fprintf(stderr, "mkdata: cannot read %s\n", source.c_str());
        return 1;
    }
    const std::string text(raw.begin(), raw.end());
    std::vector<uint8_t> member;
    try
    {
        if (EndsWith(source, ".rat.txt"))
            member = datakit::WriteRat(mkdata::ParseRatText(text));
        else if (EndsWith(source, ".tbl.txt"))
            member = datakit::WriteAidx(mkdata::ParseIdxText(text));
        else
        {
            std::fprintf(stderr, "mkdata: %s is neither NAME.rat.txt nor NAME.tbl.txt\n", source.c_str());
            return 1;
        }
    }
    catch (const mkdata::SourceError& error)
    {
        std::fprintf(stderr, "%s: %s\n", source.c_str(), error.what());
        return 1;
    }
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ignored);
    // Written aside and renamed, so that a failed run leaves no half file the build would take as done.
    const std::string partial = output + ".partial";
    if (!datakit::WriteFile(partial, datakit::MakeZ0(member, datakit::AtLevel(9))))
    {
        std::filesystem::remove(partial, ignored);
        std::fprintf(stderr, "mkdata: cannot write %s\n", output.c_str());
        return 1;
    }
    std::error_code renamed;
    std::filesystem::rename(partial, output, renamed);
    if (renamed)
    {
        std::fprintf(stderr, "mkdata: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string_view(argv[1]) == "payload")
        return Payload(argv[2], argv[3]);
    std::fprintf(stderr, "usage: mkdata payload SOURCE OUTPUT\n");
    return 2;
}
