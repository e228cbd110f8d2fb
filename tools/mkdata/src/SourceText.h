// Readers of the sample-data source texts. Each throws SourceError naming the line that is wrong.
#pragma once

#include "datakit/IdxWriter.h"
#include "datakit/RatWriter.h"

#include <stdexcept>
#include <string>

namespace mkdata {

class SourceError : public std::runtime_error
{
public:
    SourceError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what)
    {}
};

// A key / index table in its text form: "[SECTION]" lines, KEY=VALUE lines ("#12" numbers a key); lines
// that begin with a blank, "/" or ";" are comments. A value ends at its first blank, "/" or ";".
datakit::IdxTable ParseIdxText(const std::string& text);

// A button-set description, one record a line, fields as name=value (numbers in C notation):
//   rat      fps= frames= idle= end= priority= exclusive=yes|no
//   picture  file= group= copy= flags= cyclic=yes|no button= sounds=focus,decide,cancel pivot=x,y
//   key      frame= color= yaw= pitch= roll= scale=x[,y] sound= pos=x,y
// A key belongs to the picture above it. "#" begins a comment line.
datakit::RatLayout ParseRatText(const std::string& text);

} // namespace mkdata
